// The document element: header, notice, page device and prolog at its start; trailer at its end.
#pragma once

#include <string>

#include "lib/Interpreter.h"

namespace dotra {

void document_start(Run& run, AttributeSet& own);
void document_end(Run& run);

// The first two lines of Ghostscript's -h output, each ending with a newline; the default texts when
// Ghostscript cannot be run or its output cannot be read.
struct GhostscriptVersion {
    std::string first = "Ghostscript not installed on target machine\n";
    std::string second = "Some DOTRA features will not work\n";
};
// The probe's output goes to a temporary file made like make_temp_file with near_path (the output path).
GhostscriptVersion probe_ghostscript(bool quiet, const std::string& near_path = "");

}  // namespace dotra
