// dotcode: a strip of dots that carries a message of bytes, written straight into the page dot buffer.
// Start handler of the pattern family's table.
#pragma once

#include "lib/Interpreter.h"

namespace dotra {

void dotcode_start(Run& run, AttributeSet& own);

}  // namespace dotra
