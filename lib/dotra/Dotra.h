// The engine's public entry for the program and libdotra.so (lib/dotra.h) and what it keeps of the runs
// for the callers of that interface.
#pragma once

#include "lib/PageRecorder.h"
#include "lib/Run.h"
#include "lib/output/PdfUpdate.h"

namespace dotra {

// The result of the most recent failed dotra_main on this thread (code 0 and empty texts before the
// first failure): engine_error_text() is its text.
const RunResult& last_failed_run();

// dotra_main with a page recorder, for the programs in this tree that compose the engine with the
// address ledger (the dotra program, the document API, dotra-stamp); not part of the installed
// <dotra/dotra.h>. recorder (null: none) is told about every page the run writes.
int dotra_main_recorded(int argc, char** argv, char** envp, PageRecorder* recorder);

// As dotra_main_recorded, a direct PDF output appended to pdf_update's PDF (see lib/output/PdfUpdate.h).
int dotra_main_update(int argc, char** argv, char** envp, PageRecorder* recorder,
                      PdfUpdateTarget* pdf_update);

}  // namespace dotra
