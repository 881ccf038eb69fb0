// The graphics drawn over pidgets: a named graphic of the template dictionary, a keyboard row, or the
// default selection frame.
#pragma once

#include "lib/Run.h"

namespace dotra {

struct Pidget;

// Draws the graphic of a pidget whose area has its lower-left corner at (x, y) points. graphics is the
// element's `graphics` attribute: absent or "yes" selects the first graphic whose name is contained in
// the pidget's name, "no" draws nothing, any other text the graphic of exactly that name. Without a
// graphic, a selector containing "KeyboardRow" draws the keyboard row of page number `page`, anything
// else the selection frame. A named graphic is defined once per page, at its first use. Nothing is
// drawn in the second pass of the black-and-white mode. A graphic file that cannot be read ends the run
// (engine error 4).
void draw_pidget_graphic(Run& run, double x, double y, const Pidget& pidget, const char* graphics, int page);

}  // namespace dotra
