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

struct PageState;
// The open page for a control element that puts pattern on it, or null after the warning: outside a
// page "Warning: <NAME> outside a page on line N, action discarded", after disablepattern "Warning:
// Pattern not allowed, action discarded".
PageState* page_for_pattern(Run& run, const char* element);

}  // namespace dotra
