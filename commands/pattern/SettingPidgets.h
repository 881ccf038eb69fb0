// settingpidget, colorpidget, linepidget: a number encoded as a place in segment 0, printed with a box.
// Start handlers of the pattern family's table.
#pragma once

#include "lib/Interpreter.h"

namespace dotra {

void settingpidget_start(Run& run, AttributeSet& own);
void colorpidget_start(Run& run, AttributeSet& own);
void linepidget_start(Run& run, AttributeSet& own);

}  // namespace dotra
