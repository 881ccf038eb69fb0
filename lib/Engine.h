// One engine run from the command line to the finished output: the switches, the data of the run, the
// input through the given families, the post-processing; the black-and-white mode's second pass.
#pragma once

#include "lib/CommandTable.h"
#include "lib/Run.h"

namespace dotra {

class PageRecorder;

// Runs the engine with the given parts (lib/dotra/ hands over the composition root's). Returns how the
// run ended: code 0, or the engine error code with the error's texts. recorder (null: none) is told
// about every page the run writes.
RunResult run_engine(int argc, char** argv, char** envp, const EngineParts& parts,
                     PageRecorder* recorder = nullptr);

}  // namespace dotra
