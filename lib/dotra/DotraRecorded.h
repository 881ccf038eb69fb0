// dotra_main with a page recorder, for the programs in this tree that compose the engine with the
// address ledger (the dotra program, the document API); not part of the installed <dotra/dotra.h>.
#pragma once

#include "lib/PageRecorder.h"
#include "lib/output/PdfUpdate.h"

namespace dotra {

// As dotra_main; recorder (null: none) is told about every page the run writes.
int dotra_main_recorded(int argc, char** argv, char** envp, PageRecorder* recorder);

// As dotra_main_recorded, a direct PDF output appended to pdf_update's PDF (see lib/output/PdfUpdate.h).
int dotra_main_update(int argc, char** argv, char** envp, PageRecorder* recorder,
                      PdfUpdateTarget* pdf_update);

}  // namespace dotra
