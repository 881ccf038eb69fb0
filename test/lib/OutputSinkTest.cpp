#include <gtest/gtest.h>

#include <unistd.h>
#include <csignal>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "lib/EngineLog.h"
#include "lib/OutputSink.h"
#include "lib/ParameterStack.h"
#include "lib/Run.h"
#include "lib/tools/Cancel.h"
#include "test/support/Capture.h"
#include "test/support/Files.h"
#include "test/support/TempDir.h"

namespace dotra {
namespace {

using test_support::read_file;

TEST(OutputSinkTest, FormatsTextsAndBlocks) {
    StringSink sink;
    sink.write_format("%%%%Pages: %d\n", 3);
    sink.write_text("a%b");
    const char bytes[] = {'x', '\0', 'y', 'z'};
    sink.write_block(bytes, 2, 2);
    std::string long_text(5000, 'q');
    sink.write_format("%s!", long_text.c_str());
    EXPECT_EQ(sink.text(), std::string("%%Pages: 3\na%b") + std::string(bytes, 4) + long_text + "!");
    EXPECT_TRUE(sink.close());
    sink.write_text("late");
    EXPECT_EQ(sink.text().find("late"), std::string::npos);
}

TEST(OutputSinkTest, FileSinkWritesFileAndRefusesUnopenablePath) {
    test_support::TempDir temp("sinktest");
    const auto& dir = temp.path();
    auto path = dir / "out put.ps";
    auto sink = open_file_sink(path.string());
    ASSERT_NE(sink, nullptr);
    sink->write_format("%s %d\n", "x", 1);
    EXPECT_TRUE(sink->close());
    EXPECT_TRUE(sink->close());
    EXPECT_EQ(read_file(path), "x 1\n");
    EXPECT_EQ(open_file_sink((dir / "missing" / "f.ps").string()), nullptr);
}

TEST(OutputSinkTest, FileSinkKeepsEveryByteInOrderAcrossItsBuffer) {
    // Blocks from one byte to more than the stream's buffer, mixed with formatted and text writes: the
    // file holds exactly their concatenation.
    test_support::TempDir temp("sinkblocks");
    const auto path = temp.path() / "blocks.ps";
    auto sink = open_file_sink(path.string());
    ASSERT_NE(sink, nullptr);
    std::string expected;
    std::mt19937 random(3);
    for (int i = 0; i < 400; ++i) {
        const std::size_t size = i % 50 == 0 ? 300000 + random() % 300000 : random() % 30000;
        std::string block(size, '\0');
        for (char& c : block) c = static_cast<char>('a' + random() % 26);
        if (i % 3 == 0) {
            sink->write_block(block.data(), 1, block.size());
        } else {
            sink->write_text(block);
        }
        expected += block;
        sink->write_format("%d\n", i);
        expected += std::to_string(i) + "\n";
    }
    EXPECT_TRUE(sink->close());
    const std::string written = read_file(path);
    EXPECT_EQ(written.size(), expected.size());
    EXPECT_TRUE(written == expected);
}

// Two runs writing one file at once: each writes under a name of its own, and the file is always one
// whole document, the one closed last; a run cancelled by a signal leaves the previous file.
TEST(OutputSinkTest, FilesAreRenamedIntoPlaceWhole) {
    test_support::TempDir temp("sinkrename");
    const auto path = (temp.path() / "out.ps").string();
    test_support::write_file(path, "previous\n");
    auto first = open_file_sink(path), second = open_file_sink(path);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    std::string one, two;
    for (int i = 0; i < 2000; ++i) {
        const std::string a = "first " + std::to_string(i) + std::string(300, 'a') + "\n";
        const std::string b = "second " + std::to_string(i) + std::string(300, 'b') + "\n";
        first->write_text(a);
        second->write_text(b);
        one += a;
        two += b;
    }
    EXPECT_EQ(read_file(path), "previous\n");  // nothing seen before the close
    EXPECT_TRUE(first->close());
    EXPECT_EQ(read_file(path), one);
    EXPECT_TRUE(second->close());
    EXPECT_TRUE(read_file(path) == two);
    // Abandoned by a failed run: what was written stays, as before; by a cancelled one: the previous file.
    auto failed = open_file_sink(path);
    failed->write_text("partial\n");
    failed->abandon();
    EXPECT_EQ(read_file(path), "partial\n");
    auto cancelled = open_file_sink(path);
    cancelled->write_text("cut off\n");
    request_cancel(SIGTERM);
    cancelled->abandon();
    clear_cancel();
    EXPECT_EQ(read_file(path), "partial\n");
    // No temporary file is left beside it.
    int files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(temp.path())) ++files;
    EXPECT_EQ(files, 1);
}

TEST(OutputSinkTest, WriteFailureIsReportedAtClose) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    auto sink = open_file_sink("/dev/full");
    ASSERT_NE(sink, nullptr);
    std::string block(100000, 'x');
    sink->write_text(block);
    EXPECT_FALSE(sink->close());
}

using test_support::captured_stdout;

TEST(EngineLogTest, IndentationAndVerboseSwitch) {
    dotra::Run run;
    EXPECT_EQ(captured_stdout([&] { engine_log(run, "quiet %d\n", 1); }), "");
    run.settings.verbose = true;
    EXPECT_EQ(captured_stdout([&] { engine_log(run, "no stack\n"); }), "no stack\n");
    run.params = std::make_unique<ParameterStack>();
    auto globals = std::make_unique<AttributeSet>();
    run.params->push(std::move(globals));
    EXPECT_EQ(captured_stdout([&] { engine_log(run, "no indent entry\n"); }), "");
    run.params->top()->put("indent", "");
    auto element = std::make_unique<AttributeSet>();
    element->put("indent", "   ");
    run.params->push(std::move(element));
    EXPECT_EQ(captured_stdout([&] { engine_log(run, "- x=%d\n", 4); }), "   - x=4\n");
}

// A sink of the run's own: the log and the warnings arrive there, apart, and nothing reaches the
// standard streams.
struct RecordedMessages final : MessageSink {
    std::string logged, warned;
    void log(std::string_view text) override { logged += text; }
    void warn(std::string_view text) override { warned += text; }
};

TEST(EngineLogTest, MessagesGoToTheRunsSink) {
    dotra::Run run;
    RecordedMessages recorded;
    run.messages = &recorded;
    const std::string err = test_support::captured_stderr([&] {
        EXPECT_EQ(captured_stdout([&] {
                      engine_log(run, "hidden\n");
                      run.settings.verbose = true;
                      engine_log(run, "shown %d\n", 2);
                      engine_warn(run, "Warning: %s\n", "careful");
                      engine_log(static_cast<dotra::Run*>(nullptr), "no run\n");
                  }),
                  "");
    });
    EXPECT_EQ(err, "");
    EXPECT_EQ(recorded.logged, "shown 2\n");
    EXPECT_EQ(recorded.warned, "Warning: careful\n");
    // Without a run a warning goes to standard error.
    EXPECT_EQ(
        test_support::captured_stderr([] { engine_warn(static_cast<dotra::Run*>(nullptr), "Error: x\n"); }),
        "Error: x\n");
}

}  // namespace
}  // namespace dotra
