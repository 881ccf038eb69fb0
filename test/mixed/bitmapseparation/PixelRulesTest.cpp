#include <gtest/gtest.h>

#include "mixed/bitmapseparation/Palette.h"
#include "mixed/bitmapseparation/PixelRules.h"
#include "test/mixed/bitmapseparation/SeparationTestSupport.h"

namespace dotra {
namespace {

using Px = std::vector<std::uint8_t>;

Px convert_one(InkRule rule, Px in) {
    RowConverter converter(rule, 1, static_cast<int>(in.size()));
    auto out = converter.convert(in);
    return {out.begin(), out.end()};
}

TEST(PixelRules, SinglePixels) {
    struct Case {
        InkRule rule;
        Px in, out;
    } cases[] = {
        {InkRule::k2cmy, {0, 0, 0}, {255, 255, 255, 0}},
        {InkRule::k2cmy, {255, 255, 255}, {0, 0, 0, 0}},
        {InkRule::k2cmy, {100, 0, 0, 200}, {255, 200, 200, 0}},
        {InkRule::pdfx1a, {255, 0, 0}, {0, 255, 255, 0}},
        {InkRule::pdfx1a, {64, 64, 64}, {0, 0, 0, 191}},
        {InkRule::pdfx1a, {10, 0, 20, 100}, {10, 0, 20, 100}},
        // twocomp, first pixel of an image (no error yet): the smallest of C, M, Y is left out.
        {InkRule::twocomp, {255, 0, 128}, {255, 0, 128}},
    };
    for (const Case& c : cases) EXPECT_EQ(convert_one(c.rule, c.in), c.out);
}

TEST(PixelRules, TwoCompTieOrder) {
    EXPECT_EQ(twocomp_dropped(5, 5, 5), 2);  // equal: y
    EXPECT_EQ(twocomp_dropped(1, 5, 5), 0);
    EXPECT_EQ(twocomp_dropped(5, 1, 5), 1);
    EXPECT_EQ(twocomp_dropped(5, 5, 1), 2);
    EXPECT_EQ(twocomp_dropped(1, 5, 1), 2);  // c == y below m: y
    EXPECT_EQ(twocomp_dropped(5, 1, 1), 2);  // m == y below c: y
}

TEST(PixelRules, TwoCompNeverUsesThreeInksAndSpreadsTheError) {
    const int w = 40, h = 20;
    for (std::uint8_t grey : {0, 40, 128, 200, 250}) {
        TwoCompDiffusion diffusion(w);
        Px row(w * 3, grey), out(w * 3);
        long ink = 0;
        for (int y = 0; y < h; ++y) {
            diffusion.convert_row(row, 3, out);
            for (int p = 0; p < w; ++p) {
                int inks = 0;
                for (int i = 0; i < 3; ++i) {
                    inks += out[p * 3 + i] < 255;
                    ink += 255 - out[p * 3 + i];
                }
                ASSERT_LE(inks, 2) << int(grey) << " at " << p << "," << y;
            }
        }
        // The dropped third of the ink comes back through the diffusion: the two inks left carry about
        // three times what each one would alone, within the 2/3 damping of the error.
        double per_pixel = double(ink) / (w * h), wanted = 3.0 * (255 - grey);
        EXPECT_GE(per_pixel, wanted * 0.66 - 1) << int(grey);
        EXPECT_LE(per_pixel, wanted + 1) << int(grey);
    }
}

TEST(PixelRules, TwoCompFirstRowOfUniformGrey) {
    // Grey 128: C = M = Y = 127, want = 2032 each; y is dropped, its error spreads to the right.
    TwoCompDiffusion diffusion(3);
    Px row(9, 128), out(9);
    diffusion.convert_row(row, 3, out);
    EXPECT_EQ(out[0], 128);
    EXPECT_EQ(out[1], 128);
    EXPECT_EQ(out[2], 255);
    // Pixel 1: y wants 2032 + 1354 * 7 / 18 = 2558, so c or m (2032) is dropped instead: c < m false,
    // m < y true -> m.
    EXPECT_EQ(out[3 + 1], 255);
    EXPECT_LT(out[3 + 2], 255);
}

TEST(Palette, RgbEntriesBecomeCmykByTheRule) {
    test::StringStage out;
    PaletteConverter palette(InkRule::k2cmy, 1, out);
    EXPECT_FALSE(palette.convert_line("FF0000\n"));
    EXPECT_TRUE(palette.convert_line("00ff00>\n trailing"));
    EXPECT_TRUE(palette.complete());
    EXPECT_EQ(out.text, "00FFFF00\nFF00FF00>\n");

    struct Case {
        InkRule rule;
        const char* in;
        const char* out;
    } cases[] = {
        {InkRule::pdfx1a, "404040>", "000000BF>\n"},
        {InkRule::twocomp, "102030>", "EFDF0000>\n"},  // C' 239, M' 223, Y' 207: y dropped
        {InkRule::twocomp, "302010>", "00DFEF00>\n"},  // C' 207 smallest: c dropped
    };
    for (const Case& c : cases) {
        test::StringStage o;
        PaletteConverter p(c.rule, 0, o);
        EXPECT_TRUE(p.convert_line(c.in));
        EXPECT_EQ(o.text, c.out) << c.in;
    }
}

TEST(Palette, WrongCountsAreNoticed) {
    test::StringStage out;
    PaletteConverter extra_digit(InkRule::k2cmy, 1, out);
    extra_digit.convert_line("FF000000FF000>");
    EXPECT_FALSE(extra_digit.complete());
    EXPECT_EQ(out.text, "00FFFF00FF00FF00>\n");  // the converted entries are still written
    PaletteConverter too_few(InkRule::k2cmy, 2, out);
    too_few.convert_line("FF0000 00FF00>");
    EXPECT_FALSE(too_few.complete());
}

}  // namespace
}  // namespace dotra
