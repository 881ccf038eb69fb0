// The engine's public entry for the program and libdotra.so (lib/dotra.h) and what it keeps of the runs
// for the callers of that interface.
#pragma once

#include "lib/Run.h"

namespace dotra {

// The result of the most recent failed dotra_main on this thread (code 0 and empty texts before the
// first failure): engine_error_text() is its text.
const RunResult& last_failed_run();

}  // namespace dotra
