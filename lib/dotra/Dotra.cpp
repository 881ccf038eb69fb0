// The engine's public entry (lib/dotra.h) for the program and libdotra.so: the core's run with the
// composition root's families. This is the one place that hands the family list to a run.
#include "lib/dotra/Dotra.h"

#include "commands/Families.h"
#include "lib/Engine.h"
#include "lib/dotra.h"

namespace dotra {

namespace {

// The interface of lib/dotra.h has no handle of a run: its callers read the error of the last failed
// run afterwards. Each thread keeps its own, so that runs on two threads never see each other's.
thread_local RunResult t_last_failure;

}  // namespace

int dotra_main(int argc, char** argv, char** envp) { return dotra_main_recorded(argc, argv, envp, nullptr); }

int dotra_main_recorded(int argc, char** argv, char** envp, PageRecorder* recorder) {
    return dotra_main_update(argc, argv, envp, recorder, nullptr);
}

int dotra_main_update(int argc, char** argv, char** envp, PageRecorder* recorder,
                      PdfUpdateTarget* pdf_update) {
    RunResult result = run_engine(argc, argv, envp, engine_parts(), recorder, pdf_update);
    const int status = -result.code;
    if (result.code != 0) t_last_failure = std::move(result);
    return status;
}

const RunResult& last_failed_run() { return t_last_failure; }

const std::string& engine_error_text() { return t_last_failure.text; }

}  // namespace dotra
