/*
 * Runs external commands side by side from one thread: it fills the free slots, polls each running
 * process, reports progress and sleeps briefly. A failed start, a non-zero status, a passed time
 * limit or a cancellation stops the remaining processes before the call ends. The page split and
 * the core count are separate helpers that share no state with this loop.
 */
#include "lib/tools/ParallelTools.h"

#include <sched.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "lib/EngineError.h"
#include "lib/EngineLog.h"
#include "lib/Run.h"
#include "lib/tools/Cancel.h"
#include "lib/tools/ProcessSpawn.h"

namespace dotra {

namespace {

using Clock = std::chrono::steady_clock;

// The job is an index into the caller's list. The pid also names a process group, since
// spawn_process makes each child the leader of its own.
struct Running {
    int job;
    int pid;
    Clock::time_point started;
};

// Stops every running job with its process group and waits for it.
void stop_all(std::vector<Running>& running) {
    // Every group is told to end before the first wait, because stop_process waits for one at a
    // time; this way they shut down together.
    for (const Running& r : running) kill(-r.pid, SIGTERM);
    for (const Running& r : running) stop_process(r.pid);
    running.clear();
}

bool past_limit(const Running& r, const ToolCommand& command) {
    // A limit of 0 or less means no limit.
    return command.time_limit > 0 &&
           Clock::now() - r.started > std::chrono::duration<double>(command.time_limit);
}

}  // namespace

std::vector<std::pair<int, int>> split_pages(int pages, int workers) {
    std::vector<std::pair<int, int>> ranges;
    workers = std::clamp(workers, 1, std::max(1, pages));
    for (int w = 0; w < workers; ++w) {
        // Integer division spreads the remainder without gaps or overlaps: 10 pages for 3 workers
        // give 1-3, 4-6 and 7-10. With 0 pages the only range would be 1-0, so the result is
        // empty.
        const int first = pages * w / workers + 1, last = pages * (w + 1) / workers;
        if (first <= last) ranges.emplace_back(first, last);
    }
    return ranges;
}

int available_cores() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    // hardware_concurrency may return 0 when the number is unknown.
    return std::max(1u, std::thread::hardware_concurrency());
}

ParallelResult run_tools_parallel(const std::vector<ToolCommand>& jobs, int workers, bool quiet,
                                  const std::function<void(int done)>& tick, Run* log) {
    MessageSink& messages = log ? *log->messages : standard_messages();
    ParallelResult result;
    workers = std::max(1, workers);
    std::vector<Running> running;
    std::size_t next = 0;
    int done = 0;
    while (next < jobs.size() || !running.empty()) {
        while (next < jobs.size() && static_cast<int>(running.size()) < workers) {
            const ToolCommand& command = jobs[next];
            const std::string line = command_line_text(command);
            if (log) engine_log(*log, "Executing: %s\n", line.c_str());
            if (line.size() > kMaxCommandLine) {
                engine_warn(messages,
                            "Error: the command line of %s has %zu characters, more than %zu; not started\n",
                            command.program.c_str(), line.size(), kMaxCommandLine);
                stop_all(running);
                return {static_cast<int>(next), -E2BIG};
            }
            const SpawnRequest request = spawn_request(command, quiet);
            int pid = -1;
            if (int error = spawn_process(request, pid); error != 0) {
                engine_warn(messages, "Error: %s could not be started: %s\n", command.program.c_str(),
                            std::strerror(error));
                stop_all(running);
                return {static_cast<int>(next), -error};
            }
            running.push_back({static_cast<int>(next), pid, Clock::now()});
            ++next;
        }
        bool ended = false;
        // The index moves on only past a job that still runs; erasing an ended one brings the next
        // into its place.
        for (std::size_t i = 0; i < running.size();) {
            const int status = poll_process(running[i].pid, false);
            if (status < 0) {
                if (cancel_requested()) {
                    // The processes must be stopped first, since check_cancelled ends the run and
                    // does not come back here.
                    stop_all(running);
                    check_cancelled();
                }
                if (const ToolCommand& command = jobs[static_cast<std::size_t>(running[i].job)];
                    past_limit(running[i], command)) {
                    stop_all(running);
                    engine_abort(kErrIo, time_limit_message(command));
                }
                ++i;
                continue;
            }
            const int job = running[i].job;
            // Taken out before any stop_all: the process has been waited for, so its id may
            // already belong to another one.
            running.erase(running.begin() + static_cast<std::ptrdiff_t>(i));
            if (status != 0) {
                stop_all(running);
                return {job, status};
            }
            ++done;
            ended = true;
        }
        if (tick) tick(done);
        // Sleeps only when no job ended, so a freed slot is filled at once.
        if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(4));
    }
    return result;
}

}  // namespace dotra
