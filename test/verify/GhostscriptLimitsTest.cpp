// The verifier's Ghostscript: a document that never ends is stopped at the rendering time limit, a
// cancelled run stops it at once, and a file name that Ghostscript would read as a pipe is read as a
// file.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "lib/tools/Cancel.h"
#include "lib/tools/ProcessSpawn.h"
#include "lib/tools/ToolRunner.h"
#include "test/support/Files.h"
#include "test/support/Processes.h"
#include "test/support/TempDir.h"
#include "verify/Ghostscript.h"

namespace dotra {
namespace {

using Clock = std::chrono::steady_clock;

bool have_ghostscript() {
    static const bool found = std::system("gs --version > /dev/null 2>&1") == 0;
    return found;
}

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The error of reading every page of the document, or "read".
std::string read_document(const std::string& path, verify::FileKind kind) {
    std::string error;
    auto source = verify::open_document(path, kind, 50, false, {}, error);
    if (!source) return error;
    while (source->next(error)) {
    }
    return error.empty() ? "read" : error;
}

class VerifyGhostscript : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!have_ghostscript()) GTEST_SKIP() << "no Ghostscript";
        unsetenv("DOTRA_VERIFY_GS");
    }
    void TearDown() override {
        clear_cancel();
        reset_tool_time_scale();
    }
    test_support::TempDir dir{"verify-gs"};
};

TEST_F(VerifyGhostscript, ADocumentThatNeverEndsIsStoppedAtTheLimit) {
    // Three pages: several Ghostscript runs share them where there are cores enough, each stopped at
    // the limit of the whole document.
    const std::string path = dir.path() / "loop.ps";
    test_support::write_file(path, "%!PS-Adobe-3.0\n%%Pages: 3\n{1 pop} loop\n");
    set_tool_time_scale(0.02);  // 60 s + 10 s for each of its three pages, times 0.02
    const auto start = Clock::now();
    const std::string error = read_document(path, verify::FileKind::postscript);
    EXPECT_LT(seconds_since(start), 20.0);
    EXPECT_NE(error.find("did not finish within 1.8 seconds, the time limit for rendering the document"),
              std::string::npos)
        << error;
    // A cancelled run stops it without waiting for the limit.
    set_tool_time_scale(1);
    std::thread signal([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        request_cancel(SIGINT);
    });
    const auto cancelled_at = Clock::now();
    EXPECT_NE(read_document(path, verify::FileKind::postscript).find("interrupted"), std::string::npos);
    signal.join();
    EXPECT_LT(seconds_since(cancelled_at), 20.0);
}

// The pids of the process's children, waiting up to 20 s for the first (and a moment for those
// started with it).
std::vector<int> children_of(int pid) {
    for (const auto start = Clock::now(); seconds_since(start) < 20;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (!test_support::process_children(pid).empty()) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return test_support::process_children(pid);
}

TEST_F(VerifyGhostscript, ASignalStopsGhostscriptAndEndsTheProgramByIt) {
    const std::string loop = dir.path() / "loop.ps", map = dir.path() / "map.png";
    test_support::write_file(loop, "%!PS-Adobe-3.0\n%%Pages: 3\n{1 pop} loop\n");
    test_support::write_file(map, "previous map\n");
    SpawnRequest request;
    request.argv = {DOTRA_VERIFY_PROGRAM, "--map", map, loop};
    request.silence = true;
    int pid = -1;
    ASSERT_EQ(spawn_process(request, pid), 0);
    const std::vector<int> tools = children_of(pid);
    ASSERT_FALSE(tools.empty());
    kill(pid, SIGTERM);
    const auto start = Clock::now();
    EXPECT_EQ(poll_process(pid, true), 128 + SIGTERM);
    EXPECT_LT(seconds_since(start), 10.0);
    for (int tool : tools)
        EXPECT_FALSE(test_support::process_running(tool)) << "Ghostscript outlived dotra-verify";
    EXPECT_EQ(test_support::read_file(map), "previous map\n");
}

TEST_F(VerifyGhostscript, NamesThatReadAsPipesAreFiles) {
    const std::string ps = dir.path() / "|page.ps", pdf = dir.path() / "|page.pdf";
    test_support::write_file(ps, "%!PS-Adobe-3.0\n%%Pages: 1\n0 0 100 100 rectfill showpage\n");
    EXPECT_EQ(read_document(ps, verify::FileKind::postscript), "read");
    ToolCommand convert{
        "gs", {"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite", "-sOutputFile=" + pdf}, "", ""};
    convert.args.push_back(ghostscript_stdin_input(convert, ps));
    ASSERT_EQ(run_tool(convert, true), 0);
    std::string error;
    auto source = verify::open_document(pdf, verify::FileKind::pdf, 50, false, {}, error);
    ASSERT_NE(source, nullptr) << error;
    EXPECT_EQ(source->page_count(), 1);
}

}  // namespace
}  // namespace dotra
