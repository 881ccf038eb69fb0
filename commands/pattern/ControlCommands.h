// Printed controls and data on the page: pidgets and pidget groups from the template dictionary, the
// setting pidgets, and dotcode strips. Start handlers of the pattern family's table.
#pragma once

#include "lib/Interpreter.h"

namespace dotra {

void pidget_start(Run& run, AttributeSet& own);
void pidgetgroup_start(Run& run, AttributeSet& own);
void settingpidget_start(Run& run, AttributeSet& own);
void colorpidget_start(Run& run, AttributeSet& own);
void linepidget_start(Run& run, AttributeSet& own);
void dotcode_start(Run& run, AttributeSet& own);

}  // namespace dotra
