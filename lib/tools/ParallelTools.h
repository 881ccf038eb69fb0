// Several runs of external programs at once (Ghostscript on page ranges), all or nothing: when one
// fails, the others are stopped and waited for, so no program of a failed run is left running.
#pragma once

#include <functional>
#include <utility>
#include <vector>

#include "lib/tools/ToolRunner.h"

namespace dotra {

struct ParallelResult {
    int failed = -1;  // index of the first job that failed, -1 when all succeeded
    int status = 0;   // its exit status (128 + signal when killed, -errno when it could not start)
};

// Runs the jobs, at most workers at a time, in index order. Each is logged like run_tool (in the run log).
// tick is called whenever a job ends (with the number of jobs done) and between checks while they run. A job
// past its time limit, or a cancelled run, stops them all and ends the run as run_tool does.
ParallelResult run_tools_parallel(const std::vector<ToolCommand>& jobs, int workers, bool quiet,
                                  const std::function<void(int done)>& tick = {}, Run* log = nullptr);

// Pages 1..pages in at most workers ranges of about equal size (first and last page of each).
std::vector<std::pair<int, int>> split_pages(int pages, int workers);

// The number of processors this process may use (at least 1).
int available_cores();

}  // namespace dotra
