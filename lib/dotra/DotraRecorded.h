// dotra_main with a page recorder, for the programs in this tree that compose the engine with the
// address ledger (the dotra program, the document API); not part of the installed <dotra/dotra.h>.
#pragma once

#include "lib/PageRecorder.h"

namespace dotra {

// As dotra_main; recorder (null: none) is told about every page the run writes.
int dotra_main_recorded(int argc, char** argv, char** envp, PageRecorder* recorder);

}  // namespace dotra
