/*
 * Formats colours and simple shapes as PostScript. A colour takes two steps: the RGB or HSV
 * attributes are settled first, then turned into the four inks that are printed. The shape
 * functions depend on neither.
 */
#include "commands/graphics/Shapes.h"

#include <algorithm>

#include "lib/tools/TextFormat.h"

namespace dotra {

namespace {

constexpr double kSelectionBoxSide = 11.338582677165356;  // 4 mm in points

const char* paint(bool fill) { return fill ? "fill" : "stroke"; }

}  // namespace

bool colour_is_rgb(const ColourInput& in, Rgb& rgb) {
    rgb = {in.r, in.g, in.b};
    if (in.h >= 0) rgb = hsv_to_rgb(in.h, in.s, in.v);
    // A negative red marks RGB as not given.
    return rgb.r >= 0;
}

Cmyk colour_operands(const ColourInput& in) {
    Rgb rgb;
    if (!colour_is_rgb(in, rgb)) return {in.c, in.m, in.y, in.k};
    // RGB 0.2, 0.5, 0.6 gives 0.8, 0.5, 0.4; the smallest, 0.4, becomes black and leaves 0.4, 0.1,
    // 0.
    Cmyk out{1 - rgb.r, 1 - rgb.g, 1 - rgb.b, 0};
    out.k = std::min({out.c, out.m, out.y});
    out.c -= out.k;
    out.m -= out.k;
    out.y -= out.k;
    return out;
}

std::string setcolor_postscript(const Cmyk& colour) {
    return format_text("%.3lf %.3lf %.3lf %.3lf scmykF\n", colour.c, colour.m, colour.y, colour.k);
}

std::string circle_postscript(double x, double y, double r, bool fill) {
    // Moving to the arc's start first avoids a line from an earlier current point.
    return format_text("%.3lf %.3lf mt %.3lf %.3lf %.3lf 0 360 arc closepath %s\n", x + 2 * r, y, x, y, 2 * r,
                       paint(fill));
}

std::string box_postscript(double x, double y, double width, double height, bool fill) {
    return format_text(
        "newpath %.3lf %.3lf mt %.3lf %.3lf lineto %.3lf %.3lf lineto %.3lf %.3lf lineto closepath %s\n", x,
        y, x, y + height, x + width, y + height, x + width, y, paint(fill));
}

std::string pidgetbox_postscript(double x, double y, double width, double height) {
    // The frame has a 4 mm side, so a width of 22.677 points gives scale 2.
    return format_text("save %.3lf %.3lf tr %.3lf %.3lf scale selbox restore\n", x, y,
                       width / kSelectionBoxSide, height / kSelectionBoxSide);
}

}  // namespace dotra
