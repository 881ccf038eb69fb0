// The dotra program against pictures that never finish and against signals: a picture past its time
// limit fails the run naming the program and the limit; SIGINT, SIGTERM and SIGHUP end the run as a
// failure (Ghostscript stopped, temporary files removed, the previous output kept) and then the program
// by the signal; a picture whose name reads as a pipe to Ghostscript is imported as a file.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "lib/tools/ProcessSpawn.h"
#include "lib/tools/ToolRunner.h"
#include "test/lib/tools/TestFiles.h"
#include "test/support/Processes.h"

namespace dotra {
namespace {

using Clock = std::chrono::steady_clock;
using test::read_file;

constexpr char kLoopingPicture[] = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 20 20\n{1 pop} loop\n";
constexpr char kPicture[] =
    "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 20 20\n0 0 20 20 rectfill\nshowpage\n";

std::string document_with_picture(const std::string& src) {
    return "<dotra version=\"1.67\"><page width=\"40mm\" height=\"30mm\">"
           "<pattern x=\"0mm\" y=\"0mm\" width=\"40mm\" height=\"30mm\"/>"
           "<image src=\"" +
           src + "\" x=\"5mm\" y=\"5mm\" width=\"10mm\" height=\"10mm\"/></page></dotra>\n";
}

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

class Signals : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("DOTRAHOME", DOTRA_SOURCE_DIR, 1);
        unsetenv("DOTRA_GS");
        unsetenv("DOTRA_TIME_SCALE");
    }

    // Everything in the directory but the input, the picture and the output, which a run must not leave.
    std::vector<std::string> leftovers() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
            const std::string name = entry.path().filename();
            if (name != "doc.xml" && !name.starts_with("out.") && !name.ends_with(".eps") &&
                !name.starts_with("dotra.") && name != "tmp")
                names.push_back(name);
        }
        return names;
    }

    test::TempDir dir_;
    test::WorkingDir cwd_{dir_.path()};
};

TEST_F(Signals, APictureThatNeverEndsFailsAtItsTimeLimit) {
    test::write_file("loop.eps", kLoopingPicture);
    test::write_file("doc.xml", document_with_picture("loop.eps"));
    const auto start = Clock::now();
    // The picture limit, 120 s, times 0.02.
    const int status = run_tool(
        {DOTRA_PROGRAM, {"-i", "doc.xml", "-o", "out.ps", "--timescale", "0.02"}, "dotra.out", "dotra.err"},
        false);
    EXPECT_LT(seconds_since(start), 30.0);
    EXPECT_EQ(status, 5);
    EXPECT_NE(read_file("dotra.err")
                  .find("did not finish within 2.4 seconds, the time limit for picture conversion"),
              std::string::npos)
        << read_file("dotra.err");
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

TEST_F(Signals, EndTheRunAsAFailureAndKeepThePreviousOutput) {
    test::write_file("loop.eps", kLoopingPicture);
    // Ghostscript's private directory goes here, to see that it is removed.
    std::filesystem::create_directory("tmp");
    setenv("TMPDIR", (dir_ / "tmp").c_str(), 1);
    const struct {
        int signal;
        const char* output;
        std::string document;
    } cases[] = {
        {SIGTERM, "out.ps", document_with_picture("loop.eps")},
        {SIGINT, "out.ps", document_with_picture("loop.eps")},
        {SIGHUP, "out.ps", document_with_picture("loop.eps")},
        // In the conversion: the PostScript made for it goes too.
        {SIGTERM, "out.pdf",
         "<dotra version=\"1.67\"><page width=\"40mm\" height=\"30mm\"><postscript data=\"{1 pop} loop\"/>"
         "</page></dotra>\n"},
    };
    for (const auto& c : cases) {
        const int signal = c.signal;
        SCOPED_TRACE(std::string(sigabbrev_np(signal)) + " " + c.output);
        test::write_file("doc.xml", c.document);
        test::write_file(c.output, "previous\n");
        SpawnRequest request;
        request.argv = {DOTRA_PROGRAM, "-i", "doc.xml", "-o", c.output};
        request.stdout_path = "dotra.out";
        request.stderr_path = "dotra.err";
        int pid = -1;
        ASSERT_EQ(spawn_process(request, pid), 0);
        // Until the picture's Ghostscript runs.
        std::vector<int> tools;
        for (const auto start = Clock::now(); tools.empty() && seconds_since(start) < 20;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            tools = test_support::process_children(pid);
        }
        ASSERT_FALSE(tools.empty()) << read_file("dotra.err");
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const auto start = Clock::now();
        kill(pid, signal);
        EXPECT_EQ(poll_process(pid, true), 128 + signal) << read_file("dotra.err");
        EXPECT_LT(seconds_since(start), 10.0);
        EXPECT_NE(read_file("dotra.err").find("interrupted by signal"), std::string::npos)
            << read_file("dotra.err");
        for (int tool : tools) EXPECT_FALSE(test_support::process_running(tool)) << "a tool outlived the run";
        EXPECT_EQ(read_file(c.output), "previous\n");
        EXPECT_EQ(leftovers(), std::vector<std::string>{});
        EXPECT_TRUE(std::filesystem::is_empty("tmp"));
    }
    unsetenv("TMPDIR");
}

TEST_F(Signals, PicturesNamedLikePipesOrDevicesAreImportedAsFiles) {
    for (const char* name : {"|pipe.eps", "%pipe%x.eps"}) {
        SCOPED_TRACE(name);
        test::write_file(name, kPicture);
        test::write_file("doc.xml", document_with_picture(name));
        EXPECT_EQ(
            run_tool({DOTRA_PROGRAM, {"-i", "doc.xml", "-o", "out.ps"}, "dotra.out", "dotra.err"}, false), 0)
            << read_file("dotra.err");
        EXPECT_NE(read_file("out.ps").find("%%BeginDocument"), std::string::npos);
        EXPECT_EQ(leftovers(), std::vector<std::string>{});
    }
}

}  // namespace
}  // namespace dotra
