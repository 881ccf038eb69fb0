// Time limits, process groups and cancellation of the programs the engine starts: a program past its
// limit is stopped with everything it started, one whose starter ends dies with it, and a cancelled
// run stops its programs at once.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "lib/EngineError.h"
#include "lib/tools/Cancel.h"
#include "lib/tools/ParallelTools.h"
#include "lib/tools/ProcessSpawn.h"
#include "lib/tools/ToolRunner.h"
#include "test/lib/tools/TestFiles.h"
#include "test/support/Processes.h"

namespace dotra {
namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

bool ends_within(pid_t pid, double seconds) {
    const auto start = Clock::now();
    while (test_support::process_running(pid)) {
        if (seconds_since(start) > seconds) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

pid_t read_pid(const std::string& path) {
    for (int i = 0; i < 500; ++i) {
        std::ifstream in(path);
        pid_t pid = 0;
        if (in >> pid && pid > 0) return pid;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 0;
}

// A shell that starts a background sleep (its pid into pid_file) and waits for it: a program whose
// child outlives it unless its group is stopped.
SpawnRequest shell_with_child(const std::string& pid_file) {
    SpawnRequest request;
    request.argv = {"sh", "-c", "sleep 30 & echo $! > " + pid_file + "; wait"};
    return request;
}

class ProcessLimits : public ::testing::Test {
  protected:
    void TearDown() override {
        clear_cancel();
        reset_tool_time_scale();
    }
    test::TempDir dir;
};

TEST_F(ProcessLimits, TimeLimitStopsTheProgramWithItsWholeGroup) {
    SpawnRequest request = shell_with_child(dir / "child");
    request.time_limit = 0.3;
    const auto start = Clock::now();
    const SpawnResult result = spawn_and_wait(request);
    EXPECT_LT(seconds_since(start), 5.0);
    EXPECT_TRUE(result.timed_out);
    EXPECT_FALSE(result.cancelled);
    EXPECT_EQ(result.exit_code, 128 + SIGTERM);
    const pid_t child = read_pid(dir / "child");
    ASSERT_GT(child, 0);
    EXPECT_TRUE(ends_within(child, 5.0)) << "the shell's child outlived the limit";
    // Within the limit nothing is stopped.
    request.argv = {"sh", "-c", "exit 3"};
    const SpawnResult quick = spawn_and_wait(request);
    EXPECT_FALSE(quick.timed_out);
    EXPECT_EQ(quick.exit_code, 3);
}

TEST_F(ProcessLimits, AProgramDiesWithTheProcessThatStartedIt) {
    const std::string pid_file = dir / "sleeper";
    const pid_t starter = fork();
    if (starter == 0) {
        SpawnRequest request;
        request.argv = {"sleep", "30"};
        int pid = -1;
        if (spawn_process(request, pid) != 0) _exit(1);
        std::ofstream(pid_file) << pid;
        pause();  // until killed, as an engine or a JVM would be
        _exit(0);
    }
    const pid_t sleeper = read_pid(pid_file);
    ASSERT_GT(sleeper, 0);
    EXPECT_TRUE(test_support::process_running(sleeper));
    kill(starter, SIGKILL);
    waitpid(starter, nullptr, 0);
    EXPECT_TRUE(ends_within(sleeper, 5.0)) << "the program outlived the process that started it";
}

TEST_F(ProcessLimits, CancellationStopsTheProgramAndEndsTheRun) {
    std::thread signal([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        request_cancel(SIGTERM);
    });
    SpawnRequest request = shell_with_child(dir / "child");
    const auto start = Clock::now();
    const SpawnResult result = spawn_and_wait(request);
    signal.join();
    EXPECT_LT(seconds_since(start), 5.0);
    EXPECT_TRUE(result.cancelled);
    EXPECT_TRUE(ends_within(read_pid(dir / "child"), 5.0));
    // run_tool ends the run as a failure that names the signal.
    try {
        run_tool({"sleep", {"30"}, "", ""}, true);
        ADD_FAILURE() << "the cancelled run went on";
    } catch (const EngineError& error) {
        EXPECT_EQ(error.code(), kErrUnspecified);
        EXPECT_NE(std::string(error.what()).find("interrupted by signal SIGTERM"), std::string::npos)
            << error.what();
    }
}

TEST_F(ProcessLimits, ARunPastItsLimitFailsNamingTheProgramAndTheLimit) {
    set_tool_time_scale(0.001);  // the picture limit, 120 s, becomes 0.12 s
    ToolCommand command{"sleep", {"30"}, "", ""};
    limit_tool(command, ToolWork::picture);
    EXPECT_DOUBLE_EQ(command.time_limit, 0.12);
    const auto start = Clock::now();
    try {
        run_tool(command, true);
        ADD_FAILURE() << "no time limit";
    } catch (const EngineError& error) {
        EXPECT_EQ(error.code(), kErrIo);
        EXPECT_NE(std::string(error.what())
                      .find("Error: sleep did not finish within 0.12 seconds, the time limit for picture "
                            "conversion; it was stopped"),
                  std::string::npos)
            << error.what();
    }
    EXPECT_LT(seconds_since(start), 5.0);
    // Several at once: the one past its limit stops the others too.
    ToolCommand slow{"sh", {"-c", "sleep 30"}, "", ""}, other = slow;
    limit_tool(slow, ToolWork::conversion, 10);  // 60 + 10 x 10 s, times 0.001
    EXPECT_DOUBLE_EQ(slow.time_limit, 0.16);
    other.args = {"-c", "echo $$ > " + (dir / "other") + "; exec sleep 30"};
    EXPECT_THROW(run_tools_parallel({other, slow}, 2, true), EngineError);
    EXPECT_FALSE(test_support::process_running(read_pid(dir / "other")));
    // Scale 0: no limits at all.
    set_tool_time_scale(0);
    EXPECT_EQ(tool_time_limit(ToolWork::conversion, 100), 0);
}

TEST_F(ProcessLimits, StandardInputFromAFile) {
    test::write_file(dir / "in|put", "through stdin\n");
    ToolCommand command{"cat", {}, dir / "out", ""};
    EXPECT_EQ(ghostscript_stdin_input(command, dir / "in|put"), "/dev/stdin");
    EXPECT_EQ(run_tool(command, true), 0);
    EXPECT_EQ(test::read_file(dir / "out"), "through stdin\n");
}

}  // namespace
}  // namespace dotra
