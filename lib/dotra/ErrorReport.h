// The dotra program's report of a failed run on standard error.
#pragma once

#include <cstdio>

namespace dotra_program {

// Reports a failed run (result is the negated engine code) on err: "dotra: error N: <description>", the
// detail text, the reason (what failed and why) and, only when verbose, the engine's source position.
void report_failure(int result, bool verbose, std::FILE* err);

}  // namespace dotra_program
