/*
 * Checks hsv_to_rgb against a table of hues, greys and out-of-range arguments, each channel within
 * 1e-12.
 */
#include <gtest/gtest.h>

#include "commands/graphics/Colour.h"

namespace dotra {
namespace {

struct HsvCase {
    double h, s, v;
    Rgb expected;
};

TEST(HsvToRgb, SectorsGreyAndWrap) {
    // A saturation of 0 or below gives grey at v, and the hue wraps at 360: 720 + 60 is 60,
    // yellow, halved by v = 0.5.
    const HsvCase cases[] = {
        {0, 1, 1, {1, 0, 0}},           {120, 1, 1, {0, 1, 0}},         {240, 1, 1, {0, 0, 1}},
        {30, 1, 1, {1, 0.5, 0}},        {300, 1, 1, {1, 0, 1}},         {360, 1, 1, {1, 0, 0}},
        {200, 0, 0.4, {0.4, 0.4, 0.4}}, {10, -1, 0.7, {0.7, 0.7, 0.7}}, {720 + 60, 1, 0.5, {0.5, 0.5, 0}},
    };
    for (const HsvCase& c : cases) {
        Rgb rgb = hsv_to_rgb(c.h, c.s, c.v);
        EXPECT_NEAR(rgb.r, c.expected.r, 1e-12) << c.h << " " << c.s << " " << c.v;
        EXPECT_NEAR(rgb.g, c.expected.g, 1e-12) << c.h << " " << c.s << " " << c.v;
        EXPECT_NEAR(rgb.b, c.expected.b, 1e-12) << c.h << " " << c.s << " " << c.v;
    }
}

}  // namespace
}  // namespace dotra
