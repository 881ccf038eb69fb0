// pidget and pidgetgroup: pieces of pattern from a home page of the template dictionary, printed anywhere
// on the current page, with their graphics. Start handlers of the pattern family's table.
#pragma once

#include "lib/Interpreter.h"

namespace dotra {

void pidget_start(Run& run, AttributeSet& own);
void pidgetgroup_start(Run& run, AttributeSet& own);

}  // namespace dotra
