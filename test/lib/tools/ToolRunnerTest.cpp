/*
 * Runs real programs through run_tool and checks what it returns, what lands in the redirected
 * files and whether the caller's own state survives. The probe named by ARGV_PROBE writes the
 * arguments it received to standard output, each followed by a NUL, and its nice value to standard
 * error. Tests point these at files in a TempDir and read them back after the run; CaptureFd
 * catches output that has no redirection. The remaining tests check the text helpers for command
 * lines, options and paths by comparing strings.
 */
#include "lib/tools/ToolRunner.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "test/lib/tools/TestFiles.h"

namespace dotra {
namespace {

using test::read_file;
using test::TempDir;

// A part counts only once its NUL has been seen: "a\0b" gives just "a", so output cut short shows
// up as a missing argument. Two NULs in a row give an empty part.
std::vector<std::string> split_nul(const std::string& text) {
    std::vector<std::string> parts;
    std::string part;
    for (char c : text) {
        if (c == '\0') {
            parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    return parts;
}

// Points one of this process's standard descriptors at a file for the scope.
class CaptureFd {
  public:
    CaptureFd(int fd, const std::string& path) : fd_(fd) {
        // Text still buffered belongs to the old destination and has to leave before the
        // descriptor is switched.
        std::fflush(nullptr);
        saved_ = dup(fd);
        std::FILE* file = std::fopen(path.c_str(), "w");
        // After dup2 the descriptor holds the open file itself, so closing the stream below does
        // not end the capture.
        dup2(fileno(file), fd);
        std::fclose(file);
    }
    ~CaptureFd() {
        // Output buffered during the scope must reach the file before the old destination is put
        // back.
        std::fflush(nullptr);
        dup2(saved_, fd_);
        close(saved_);
    }

  private:
    int fd_;
    int saved_;
};

TEST(RunTool, HostileArgumentsArriveIntactAsSeparateArguments) {
    TempDir dir;
    std::string marker = dir / "pwned";
    std::vector<std::string> args = {
        "a b", "it's \"quoted\"", "x;y",  "$(touch " + marker + ")", "`touch " + marker + "`", "-n", "",
        "*",   "a|b > c",         "100%d"};
    // Had a shell read these arguments, one of the touch commands would have created the marker
    // file.
    ToolCommand command{ARGV_PROBE, args, dir / "out", dir / "err"};
    EXPECT_EQ(run_tool(command, false), 0);
    EXPECT_EQ(split_nul(read_file(dir / "out")), args);
    EXPECT_FALSE(test::exists(marker));
}

// Environment entries of a command replace the caller's entries of the same names for the program only.
TEST(RunTool, EnvironmentEntriesReplaceTheCallersForTheProgramOnly) {
    TempDir dir;
    setenv("DOTRA_PROBE_A", "caller", 1);
    setenv("DOTRA_PROBE_B", "kept", 1);
    ASSERT_EQ(run_tool({"env", {}, dir / "out", "", {"DOTRA_PROBE_A=child", "DOTRA_PROBE_C=new"}}, false), 0);
    // The added line feed lets the first entry be found with a line feed before it too, so a
    // longer name with the same ending cannot match.
    const std::string env = "\n" + read_file(dir / "out");
    EXPECT_NE(env.find("\nDOTRA_PROBE_A=child\n"), std::string::npos);
    EXPECT_EQ(env.find("DOTRA_PROBE_A=caller"), std::string::npos);
    EXPECT_NE(env.find("\nDOTRA_PROBE_B=kept\n"), std::string::npos);
    EXPECT_NE(env.find("\nDOTRA_PROBE_C=new\n"), std::string::npos);
    EXPECT_STREQ(getenv("DOTRA_PROBE_A"), "caller");
    unsetenv("DOTRA_PROBE_A");
    unsetenv("DOTRA_PROBE_B");
}

TEST(RunTool, ReturnsTheExitStatus) {
    TempDir dir;
    EXPECT_EQ(run_tool({ARGV_PROBE, {"--exit=3"}, dir / "out", ""}, false), 3);
    EXPECT_EQ(run_tool({ARGV_PROBE, {"--exit=0"}, dir / "out", ""}, true), 0);
}

TEST(RunTool, QuietRunsAtNice19AndLeavesTheCallerAlone) {
    TempDir dir;
    EXPECT_EQ(run_tool({ARGV_PROBE, {}, "", dir / "quiet"}, true), 0);
    EXPECT_EQ(read_file(dir / "quiet"), "nice=19");
    EXPECT_EQ(run_tool({ARGV_PROBE, {}, "", dir / "loud"}, false), 0);
    // Without quiet the program inherits the caller's nice value, which need not be 0 where the
    // tests run.
    EXPECT_EQ(read_file(dir / "loud"), "nice=" + std::to_string(getpriority(PRIO_PROCESS, 0)));
}

TEST(RunTool, QuietSendsUnredirectedOutputToDevNull) {
    TempDir dir;
    {
        CaptureFd out(STDOUT_FILENO, dir / "quiet-out");
        CaptureFd err(STDERR_FILENO, dir / "quiet-err");
        // The inner scope matters: the files are complete only after both destructors have flushed
        // and restored the descriptors.
        run_tool({ARGV_PROBE, {"quiet"}, "", ""}, true);
    }
    EXPECT_EQ(read_file(dir / "quiet-out"), "");
    EXPECT_EQ(read_file(dir / "quiet-err"), "");
    {
        CaptureFd out(STDOUT_FILENO, dir / "loud-out");
        run_tool({ARGV_PROBE, {"loud"}, "", dir / "loud-err"}, false);
    }
    // Length 5 takes in the NUL that the probe writes after the four letters.
    EXPECT_EQ(read_file(dir / "loud-out"), std::string("loud", 5));
}

TEST(RunTool, MissingProgramIsAnErrorWithAMessage) {
    TempDir dir;
    int result = 0;
    {
        CaptureFd err(STDERR_FILENO, dir / "err");
        result = run_tool({"/nonexistent/gs", {"-v"}, dir / "out", ""}, false);
    }
    // Failures to start come back as negative errno values, which keeps them apart from exit
    // statuses such as 3.
    EXPECT_EQ(result, -ENOENT);
    EXPECT_NE(read_file(dir / "err").find("/nonexistent/gs could not be started"), std::string::npos);
    EXPECT_EQ(run_tool({"no-such-program-anywhere", {}, "", ""}, true), -ENOENT);
}

TEST(RunTool, UnwritableRedirectionIsAnError) {
    TempDir dir;
    EXPECT_LT(run_tool({ARGV_PROBE, {}, dir / "missing/out", ""}, true), 0);
}

TEST(RunTool, CommandLinesBeyond4095CharactersAreRefused) {
    TempDir dir;
    std::string out = dir / "out";
    ToolCommand command{ARGV_PROBE, {""}, out, ""};
    // The temporary path has no fixed length, so the rest of the line is measured first. If it
    // takes 95 characters, the argument gets 4000 and the total is exactly 4095.
    std::size_t fixed = command_line_text(command).size();
    command.args[0].assign(kMaxCommandLine - fixed, 'x');
    ASSERT_EQ(command_line_text(command).size(), kMaxCommandLine);
    EXPECT_EQ(run_tool(command, true), 0);
    EXPECT_EQ(split_nul(read_file(out)), command.args);

    // Removing the first run's output makes the last check meaningful: a refused command must not
    // even create its redirection file.
    std::remove(out.c_str());
    command.args[0] += 'x';
    EXPECT_EQ(run_tool(command, true), -E2BIG);
    EXPECT_FALSE(test::exists(out));
}

TEST(CommandLineText, JoinsArgumentsAndRedirections) {
    EXPECT_EQ(command_line_text({"gs", {"--version"}, "gsver.txt", ""}), "gs --version > gsver.txt");
    // The text has no quoting, so "b c" looks like two arguments here.
    EXPECT_EQ(command_line_text({"gs", {"-a", "b c"}, "", "e.txt"}), "gs -a b c 2> e.txt");
}

// Quotes group blanks and are dropped, even in the middle of a word: -sX="a b"c becomes -sX=a bc.
// A backslash is an ordinary character, and an unclosed quote runs to the end of the text.
TEST(SplitToolOptions, Cases) {
    struct Case {
        const char* text;
        std::vector<std::string> words;
    } cases[] = {
        {"", {}},
        {"   ", {}},
        {"-dA=1  -dB", {"-dA=1", "-dB"}},
        {"-x -c 3mm \"-tC:\\my pics\"", {"-x", "-c", "3mm", "-tC:\\my pics"}},
        {"-sX=\"a b\"c d", {"-sX=a bc", "d"}},
        {"\"\" -q", {"-q"}},
        {"\t-dA\t", {"-dA"}},
        {"\"open quote", {"open quote"}},
    };
    for (const Case& c : cases) EXPECT_EQ(split_tool_options(c.text), c.words) << c.text;
}

// Only the first character decides: a leading -, @, % or | gets "./" in front, while "/tmp/-x" and
// "a-b" stay as they are.
TEST(SafePathArgument, Cases) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {{"-out.ps", "./-out.ps"},
                 {"@args", "./@args"},
                 {"%pipe%ls", "./%pipe%ls"},
                 {"|ls", "./|ls"},
                 {"out.ps", "out.ps"},
                 {"/tmp/-x", "/tmp/-x"},
                 {"", ""},
                 {"a-b", "a-b"}};
    for (const Case& c : cases) EXPECT_EQ(safe_path_argument(c.in), c.out) << c.in;
}

TEST(GhostscriptProgram, DotraGsOverridesGs) {
    // Clears a value inherited from the environment the tests were started in, which would
    // otherwise decide the first check.
    unsetenv("DOTRA_GS");
    EXPECT_EQ(ghostscript_program(), "gs");
    setenv("DOTRA_GS", "", 1);
    EXPECT_EQ(ghostscript_program(), "gs");
    setenv("DOTRA_GS", "/opt/gs/bin/gs", 1);
    EXPECT_EQ(ghostscript_program(), "/opt/gs/bin/gs");
    unsetenv("DOTRA_GS");
}

}  // namespace
}  // namespace dotra
