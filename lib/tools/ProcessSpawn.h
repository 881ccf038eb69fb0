// Platform layer for starting a program: fork and exec with an argument vector, redirections, and an
// optional idle priority. No shell is involved at any point.
//
// Every program started here leads a process group of its own, and the kernel kills it when the thread
// that started it ends (PR_SET_PDEATHSIG), so neither a killed engine nor an ended Java virtual machine
// leaves a Ghostscript running. spawn_and_wait stops the whole group when the time limit passes or the
// run is cancelled (lib/tools/Cancel.h).
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace dotra {

struct SpawnRequest {
    std::vector<std::string> argv;  // argv[0] is the program, searched on PATH
    std::string stdin_path;         // non-empty: the child's stdin is this file (read only)
    std::string stdout_path;        // non-empty: the child's stdout is this file (created or truncated)
    std::string stderr_path;        // non-empty: the child's stderr is this file (created or truncated)
    int stdout_fd = -1;             // >= 0 (and no stdout_path): the child's stdout is this descriptor
    bool silence = false;           // the child's stdout/stderr go to /dev/null unless redirected
    bool idle_priority = false;     // the child runs at nice 19
    std::vector<std::string> environment;  // "NAME=value" entries that replace or add to the caller's
    double time_limit = 0;                 // seconds spawn_and_wait lets the program run; 0: no limit
};

struct SpawnResult {
    int error = 0;           // errno of a failed start (0 when the program ran)
    int exit_code = 0;       // exit status; 128 + signal when killed; 0 when the status cannot be read
    bool timed_out = false;  // stopped because the time limit passed
    bool cancelled = false;  // stopped because the run was cancelled
};

// Starts the program without waiting: 0 with pid set, or the errno of a failed start. The program's
// process group id is its pid.
int spawn_process(const SpawnRequest& request, int& pid);

// The exit status of a started program as spawn_and_wait reports it; -1 while it still runs and wait
// is false.
int poll_process(int pid, bool wait);

// Stops a started program that has not been waited for: its process group gets SIGTERM, and SIGKILL
// when it has not ended within grace_ms; then it is waited for. Returns its status as poll_process.
int stop_process(int pid, int grace_ms = 500);

// Starts the program and waits for it, at most time_limit seconds (none when 0), and not past a
// cancellation of the run.
SpawnResult spawn_and_wait(const SpawnRequest& request);

// Guards a started program that the caller waits for in its own way (reading its output through a
// pipe): when the time limit passes (none when 0) or the run is cancelled, the program's process group
// is killed, so the caller's reads end. disarm before waiting for the program, so the group id is still
// the program's when it is signalled.
class ProcessWatchdog {
  public:
    ProcessWatchdog(int pid, double time_limit);
    ~ProcessWatchdog() { disarm(); }
    ProcessWatchdog(const ProcessWatchdog&) = delete;
    ProcessWatchdog& operator=(const ProcessWatchdog&) = delete;

    void disarm();
    // Waits until the program has ended (still guarded, so a program that never ends is stopped at
    // the limit or the cancellation), then disarms and returns its status as poll_process.
    int wait(int pid);
    bool timed_out() const { return timed_out_; }
    bool cancelled() const { return cancelled_; }

  private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool disarmed_ = false;
    std::atomic<bool> timed_out_{false}, cancelled_{false};
    std::thread thread_;
};

}  // namespace dotra
