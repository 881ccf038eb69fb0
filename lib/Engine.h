// One engine run from the command line to the finished output: the switches, the data of the run, the
// input through the given families, the post-processing; the black-and-white mode's second pass.
#pragma once

#include "lib/CommandTable.h"
#include "lib/Run.h"

namespace dotra {

class PageRecorder;
struct PdfUpdateTarget;

// Runs the engine with the given parts (lib/dotra/ hands over the composition root's). Returns how the
// run ended: code 0, or the engine error code with the error's texts. recorder (null: none) is told
// about every page the run writes. pdf_update (null: none) makes a direct PDF output an update of that
// PDF instead of a file of its own.
RunResult run_engine(int argc, char** argv, char** envp, const EngineParts& parts,
                     PageRecorder* recorder = nullptr, PdfUpdateTarget* pdf_update = nullptr);

}  // namespace dotra
