// Platform layer for starting a program: posix_spawnp with an argument vector, redirections as file
// actions, and an optional idle priority. No shell is involved at any point.
#pragma once

#include <string>
#include <vector>

namespace dotra {

struct SpawnRequest {
    std::vector<std::string> argv;  // argv[0] is the program, searched on PATH
    std::string stdout_path;        // non-empty: the child's stdout is this file (created or truncated)
    std::string stderr_path;        // non-empty: the child's stderr is this file (created or truncated)
    bool silence = false;           // the child's stdout/stderr go to /dev/null unless redirected
    bool idle_priority = false;     // the child runs at nice 19
    std::vector<std::string> environment;  // "NAME=value" entries that replace or add to the caller's
};

struct SpawnResult {
    int error = 0;      // errno of a failed start (0 when the program ran)
    int exit_code = 0;  // exit status; 128 + signal when killed; 0 when the status cannot be read
};

// Starts the program without waiting: 0 with pid set, or the errno of a failed start.
int spawn_process(const SpawnRequest& request, int& pid);

// The exit status of a started program as spawn_and_wait reports it; -1 while it still runs and wait
// is false.
int poll_process(int pid, bool wait);

// Starts the program and waits for it without a time limit.
SpawnResult spawn_and_wait(const SpawnRequest& request);

}  // namespace dotra
