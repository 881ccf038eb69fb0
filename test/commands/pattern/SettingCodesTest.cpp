// Setting pidgets: sizes, the place of a setting in segment 0, the colour rules and the box lines.
#include <gtest/gtest.h>

#include <cmath>

#include "commands/pattern/SettingCodes.h"

namespace dotra {
namespace {

TEST(SettingCodes, Sizes) {
    EXPECT_EQ(setting_size(0)->area, 62);
    EXPECT_EQ(setting_size(1)->add_x, 62);
    EXPECT_EQ(setting_size(2)->add_y, 22);
    EXPECT_EQ(setting_size(2)->area, 85);
    for (long long bad : {-1LL, 3LL, 1LL << 40}) EXPECT_FALSE(setting_size(bad)) << bad;
}

TEST(SettingCodes, Offsets) {
    const SettingSize none{62, 0, 0};
    // v = 2049 + 33: (1 mod 1024) * 8192 + (2082 mod 32 = 2) * 254 + 32; (65 mod 64 = 1) * 127 + 32.
    auto o = setting_offsets(2082, 3, none);
    EXPECT_EQ(o.pat_x, 8192 + 2 * 254 + 32);
    EXPECT_EQ(o.pat_y, 3 * 8192 + 127 + 32);
    o = setting_offsets(0, 0, *setting_size(2));
    EXPECT_EQ(o.pat_x, 32 + 137);
    EXPECT_EQ(o.pat_y, 32 + 22);
    // The widest number a colour gives stays inside the shelf.
    o = setting_offsets(2097151, 1, none);
    EXPECT_EQ(o.pat_x, 1023 * 8192 + 31 * 254 + 32);
    EXPECT_EQ(o.pat_y, 8192 + 63 * 127 + 32);
}

TEST(SettingCodes, ColourRules) {
    ColourAttributes a;
    a.rgbval = "ff8000";
    ColourSetting c = resolve_colour(a);
    EXPECT_EQ(c.red, 255);
    EXPECT_EQ(c.green, 128);
    EXPECT_EQ(c.blue, 0);
    EXPECT_EQ(c.value, 254 * 8192 + 128 * 64);
    EXPECT_EQ(setting_offsets(c.value, 1, {62, 0, 0}).pat_x, 1020 * 8192 + 32);
    EXPECT_EQ(setting_offsets(c.value, 1, {62, 0, 0}).pat_y, 8192 + 32);
    EXPECT_DOUBLE_EQ(c.magenta, 1 - 128 / 255.0);

    // c m y alone.
    a = {};
    a.c = 1;
    c = resolve_colour(a);
    EXPECT_EQ(c.red, 0);
    EXPECT_EQ(c.green, 255);
    EXPECT_EQ(c.blue, 255);
    // The yellow component read from a position of 10mm.
    a.y = 10;
    c = resolve_colour(a);
    EXPECT_EQ(c.blue, -2295);
    EXPECT_EQ(c.value, 254 * 64 + 4);

    // h s v over r g b, r g b over c m y.
    a = {};
    a.c = 0.5;
    a.r = 0.2;
    a.g = 0.4;
    a.b = 0.6;
    c = resolve_colour(a);
    EXPECT_EQ(c.red, 51);
    EXPECT_EQ(c.green, 102);
    EXPECT_EQ(c.blue, 153);
    a.h = 120;
    a.s = 1;
    a.v = 1;
    c = resolve_colour(a);
    EXPECT_EQ(c.red, 0);
    EXPECT_EQ(c.green, 255);
    EXPECT_EQ(c.blue, 0);
    EXPECT_DOUBLE_EQ(c.cyan, 1);

    // A short or unreadable rgbval.
    a = {};
    a.rgbval = "12";
    c = resolve_colour(a);
    EXPECT_EQ(c.red, 0x12);
    EXPECT_EQ(c.green, 0);
    a.rgbval = "zz";
    a.c = 0;
    c = resolve_colour(a);  // r stays negative: the c m y colour, white
    EXPECT_EQ(c.red, 255);
    // Huge or NaN channels do not overflow.
    a = {};
    a.r = 1e300;
    a.g = std::nan("");
    c = resolve_colour(a);
    EXPECT_GE(c.value, 0);
    EXPECT_LE(c.value, 2097151);
}

TEST(SettingCodes, BoxLines) {
    EXPECT_EQ(setting_box(1, 2, 1.5), "save 1.000 2.000 tr 1.500 1.500 scale selbox restore\n");
    EXPECT_EQ(colour_box(0, 0.5, 1, 1, 2, 1.5),
              "save 0.000 0.500 1.000 0 scmykF 1.000 2.000 tr 1.500 1.500 scale fselbox restore\n");
    // Size 0: d = 4 steps; width 8 gives one grid step of line width.
    EXPECT_EQ(line_sample(0, 0, 62, 8),
              "save 1 1 0 0 scmykF 24.661 24.661 mt 3.402 3.402 rlineto 0.850 setlinewidth stroke restore\n");
}

}  // namespace
}  // namespace dotra
