#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <thread>

#include "lib/DataFile.h"
#include "lib/EngineError.h"
#include "test/support/Capture.h"
#include "test/support/EngineRun.h"
#include "test/support/TempDir.h"

namespace dotra {
namespace {

class DataFileTest : public test_support::WorkDirTest {
  protected:
    void SetUp() override {
        WorkDirTest::SetUp();
        run.settings.dotrahome = dir().string() + "/";
        auto sink = std::make_unique<StringSink>();
        out = sink.get();
        run.sink = std::move(sink);
        std::filesystem::create_directories("data");
        test_support::write_file("data/a.inc", std::string("abc\0def", 7));
        test_support::write_file("data/g.eps", "eps");
    }
    dotra::Run run;
    StringSink* out = nullptr;
};

TEST_F(DataFileTest, CopiesUpToZeroByteRelativeOrAbsolute) {
    copy_data_file(run, "data/a.inc");
    copy_data_file(run, run.settings.dotrahome + "data/g.eps");
    EXPECT_EQ(out->text(), "abceps");
}

TEST_F(DataFileTest, SecondBlackAndWhitePassSkipsEpsOnly) {
    run.settings.dot_renderer = Renderer::bw_dots;
    copy_data_file(run, "data/g.eps");
    copy_data_file(run, "data/a.inc");
    EXPECT_EQ(out->text(), "abc");
}

TEST_F(DataFileTest, EachFileIsReadOncePerRun) {
    // A file copied on every page is read at its first copy; later copies of the run write that text,
    // whatever became of the file. A new run reads it again.
    copy_data_file(run, "data/a.inc");
    test_support::write_file("data/a.inc", "changed");
    copy_data_file(run, "data/a.inc");
    std::filesystem::remove("data/a.inc");
    copy_data_file(run, run.settings.dotrahome + "data/a.inc");
    EXPECT_EQ(out->text(), "abcabcabc");
    test_support::write_file("data/a.inc", "new");
    dotra::Run next;
    next.settings.dotrahome = run.settings.dotrahome;
    auto sink = std::make_unique<StringSink>();
    StringSink* next_out = sink.get();
    next.sink = std::move(sink);
    copy_data_file(next, "data/a.inc");
    EXPECT_EQ(next_out->text(), "new");
}

TEST_F(DataFileTest, MissingFileIsFileNotFound) {
    const std::string err = test_support::captured_stderr([&] {
        try {
            copy_data_file(run, "data/none.inc");
            ADD_FAILURE() << "no error";
        } catch (const EngineError& e) {
            EXPECT_EQ(e.code(), kErrFileNotFound);
        }
    });
    EXPECT_EQ(err, "ERROR: Could not open \"data/none.inc\"\n");
}

// Counts what it is given and keeps none of it.
class CountingSink : public OutputSink {
  public:
    void write_block(const void*, std::size_t size, std::size_t count) override { note(size * count); }
    void write_text(std::string_view text) override { note(text.size()); }
    bool close() override { return true; }
    std::size_t total = 0, largest = 0;

  private:
    void note(std::size_t n) {
        total += n;
        largest = std::max(largest, n);
    }
};

// A data file is streamed: a file on a pipe of 48 MB reaches the output whole, in writes of bounded
// size, and never sits in memory as a whole; a zero byte after the first block still ends the text.
TEST_F(DataFileTest, StreamsLargeFilesAndStopsAtALateZeroByte) {
    auto counting = std::make_unique<CountingSink>();
    CountingSink& sink = *counting;
    run.sink = std::move(counting);
    ASSERT_EQ(::mkfifo("data/pipe.inc", 0600), 0);
    constexpr std::size_t kTotal = 48u << 20;
    std::thread writer([] {
        std::FILE* pipe = std::fopen("data/pipe.inc", "wb");
        const std::string chunk(1 << 20, 'p');
        for (std::size_t sent = 0; pipe && sent < kTotal; sent += chunk.size())
            std::fwrite(chunk.data(), 1, chunk.size(), pipe);
        if (pipe) std::fclose(pipe);
    });
    copy_data_file(run, "data/pipe.inc");
    writer.join();
    EXPECT_EQ(sink.total, kTotal);
    EXPECT_LE(sink.largest, 1u << 20);

    run.sink = std::make_unique<StringSink>();
    test_support::write_file("data/late.inc", std::string(200000, 'a') + std::string("\0b", 2));
    copy_data_file(run, "data/late.inc");
    EXPECT_EQ(static_cast<StringSink&>(*run.sink).text(), std::string(200000, 'a'));
}

}  // namespace
}  // namespace dotra
