// One engine run from the command line to the finished output: the switches, the data of the run, the
// input through the given families, the post-processing; the black-and-white mode's second pass.
#pragma once

#include "lib/CommandTable.h"

namespace dotra {

class PageRecorder;

// Runs the engine with the given parts (lib/dotra/ hands over the composition root's). Returns 0 or
// the negated engine error code; the error text is then in engine_error_text().
// recorder (null: none) is told about every page the run writes.
int run_engine(int argc, char** argv, char** envp, const EngineParts& parts,
               PageRecorder* recorder = nullptr);

}  // namespace dotra
