// The PostScript of the colour and the simple shapes. Pure: values in points in, text out.
#pragma once

#include <string>

#include "commands/graphics/Colour.h"

namespace dotra {

// The attributes of a colour setting; r >= 0 selects RGB input, h >= 0 HSV input (over RGB).
struct ColourInput {
    double c = 0, m = 0, y = 0, k = 0;
    double r = -1, g = 0, b = 0;
    double h = -1, s = 0, v = 0;
};

struct Cmyk {
    double c = 0, m = 0, y = 0, k = 0;
};

// The RGB values that replace c, m, y, k (HSV converted), when the input is RGB or HSV.
bool colour_is_rgb(const ColourInput& in, Rgb& rgb);

// The four operands of scmykF: RGB input becomes CMY with the common part moved to black; nothing is
// clamped.
Cmyk colour_operands(const ColourInput& in);

// "c m y k scmykF\n"
std::string setcolor_postscript(const Cmyk& colour);

// A circle of radius 2 r around (x, y), filled or stroked.
std::string circle_postscript(double x, double y, double r, bool fill);

// The rectangle with corners (x, y) and (x + width, y + height), filled or stroked.
std::string box_postscript(double x, double y, double width, double height, bool fill);

// The rounded selection frame stretched to width by height at (x, y).
std::string pidgetbox_postscript(double x, double y, double width, double height);

}  // namespace dotra
