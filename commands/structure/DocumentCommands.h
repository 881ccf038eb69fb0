// The document element: header, notice, page device and prolog at its start; trailer at its end.
#pragma once

#include <string>

#include "lib/Interpreter.h"
#include "lib/output/GhostscriptProbe.h"

namespace dotra {

void document_start(Run& run, AttributeSet& own);
void document_end(Run& run);

}  // namespace dotra
