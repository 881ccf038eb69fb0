/*
 * Compares the PostScript text returned by the colour, circle, box and pidget frame helpers with
 * exact strings, so operand order, spacing and the three decimals all count. Colours pass through
 * two steps, first reduction to CMYK operands, then formatting. The shape helpers take plain
 * numbers and return complete drawing text.
 */
#include <gtest/gtest.h>

#include "commands/graphics/Shapes.h"

namespace dotra {
namespace {

// RGB becomes CMYK with k = 1 - max(r, g, b), and each ink is what remains of 1 - component - k,
// without dividing by 1 - k. For r = 1.2, g = b = 1 this gives k = -0.2 and m = y = 0.2.
TEST(Shapes, ColourOperands) {
    struct Case {
        ColourInput in;
        const char* written;
    } cases[] = {
        {{}, "0.000 0.000 0.000 0.000 scmykF\n"},
        {{.k = 1}, "0.000 0.000 0.000 1.000 scmykF\n"},
        {{.c = 0.1, .m = 0.2, .y = 0.3, .k = 0.4}, "0.100 0.200 0.300 0.400 scmykF\n"},
        {{.r = 0, .g = 0, .b = 0}, "0.000 0.000 0.000 1.000 scmykF\n"},
        {{.r = 1, .g = 1, .b = 1}, "0.000 0.000 0.000 0.000 scmykF\n"},
        {{.r = 1, .g = 0.5, .b = 0}, "0.000 0.500 1.000 0.000 scmykF\n"},
        // RGB wins over CMYK, HSV over RGB
        {{.c = 1, .m = 1, .y = 1, .k = 1, .r = 1, .g = 1, .b = 1}, "0.000 0.000 0.000 0.000 scmykF\n"},
        {{.r = 1, .g = 1, .b = 1, .h = 120, .s = 1, .v = 1}, "1.000 0.000 1.000 0.000 scmykF\n"},
        // r = -1 is the same as no r
        {{.k = 0.5, .r = -1, .g = 1}, "0.000 0.000 0.000 0.500 scmykF\n"},
        // nothing is clamped
        {{.r = 1.2, .g = 1, .b = 1}, "0.000 0.200 0.200 -0.200 scmykF\n"},
        {{.c = 2, .k = -1}, "2.000 0.000 0.000 -1.000 scmykF\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(setcolor_postscript(colour_operands(c.in)), c.written);
}

TEST(Shapes, CircleHasTwiceTheRadius) {
    EXPECT_EQ(circle_postscript(10, 20, 72 / 25.4, false),
              "15.669 20.000 mt 10.000 20.000 5.669 0 360 arc closepath stroke\n");
    EXPECT_EQ(circle_postscript(0, 0, 1, true),
              "2.000 0.000 mt 0.000 0.000 2.000 0 360 arc closepath fill\n");
}

// Negative sizes run left and down from the start point: 10 - 5 = 5 and 10 - 2 = 8.
TEST(Shapes, BoxCornersInOrder) {
    EXPECT_EQ(
        box_postscript(1, 2, 3, 4, false),
        "newpath 1.000 2.000 mt 1.000 6.000 lineto 4.000 6.000 lineto 4.000 2.000 lineto closepath stroke\n");
    EXPECT_EQ(box_postscript(10, 10, -5, -2, true),
              "newpath 10.000 10.000 mt 10.000 8.000 lineto 5.000 8.000 lineto 5.000 10.000 lineto closepath "
              "fill\n");
}

TEST(Shapes, PidgetBoxScalesTheFourMillimetreFrame) {
    const double four_mm = 4 * 72 / 25.4;
    EXPECT_EQ(pidgetbox_postscript(5, 6, four_mm, four_mm),
              "save 5.000 6.000 tr 1.000 1.000 scale selbox restore\n");
    EXPECT_EQ(pidgetbox_postscript(0, 0, 2 * four_mm, four_mm / 2),
              "save 0.000 0.000 tr 2.000 0.500 scale selbox restore\n");
}

}  // namespace
}  // namespace dotra
