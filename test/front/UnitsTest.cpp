/*
 * Checks how lengths become dots and how page, label, logo and clear-area positions are worked out
 * from them. The expected values fix one dot at 0.3 mm, so 600 mm is 2000 dots. The JNI helpers
 * keep millimetres as the base unit, and a factor scales their results into the chosen unit. Each
 * test passes plain numbers and shares no fixture, so the tests can run in any order.
 */
#include <gtest/gtest.h>

#include <limits>

#include "front/JniPage.h"
#include "front/Units.h"

namespace talvo {
namespace {

// Half a dot is added to the scaled value and the fraction is then cut toward zero. So 0.2 mm is
// 0.667 dots, becomes 1.167 and gives 1, while -1.7 dots becomes -1.2 and gives -1, not -2. The
// unknown unit 99 leaves the value as dots.
TEST(Units, ToDotsRoundsHalfUpThenTruncatesTowardZero) {
    struct Case {
        float value;
        int unit;
        int32_t dots;
    };
    const Case cases[] = {
        {600.0f, kUnitMillimetres, 2000},
        {0.1f, kUnitMillimetres, 0},
        {0.2f, kUnitMillimetres, 1},
        {1999.6f, 1, 2000},
        {-0.7f, 1, 0},
        {-1.7f, 1, -1},
        {1.0f, kUnitInches, 85},
        {72.0f, kUnitPoints, 85},
        {10.0f, 99, 10},
        {25.4f, kUnitMillimetres, 85},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " unit " << c.unit);
        EXPECT_EQ(to_dots(c.value, c.unit), c.dots);
    }
}

// Converting a float outside the int32_t range is undefined in C++, so the result must be clamped
// before the cast, and NaN needs its own answer, 0.
TEST(Units, ToDotsSaturatesInsteadOfOverflowing) {
    EXPECT_EQ(to_dots(1e30f, kUnitMillimetres), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(to_dots(-1e30f, kUnitMillimetres), std::numeric_limits<int32_t>::min());
    EXPECT_EQ(to_dots(std::numeric_limits<float>::quiet_NaN(), 1), 0);
}

// With a bottom-left origin the top is page height minus y, here 1000 - 700 = 300; the rectangle's
// height of 100 plays no part. Origin 0 behaves like top-left.
TEST(Units, RectangleTopFlipsOnlyForBottomLeftOrigin) {
    const DotRect bottomLeft = to_dot_rect(700, 10, 200, 100, 1000, kOriginBottomLeft, 1);
    EXPECT_EQ(bottomLeft.top, 300);
    EXPECT_EQ(bottomLeft.left, 10);
    EXPECT_EQ(bottomLeft.width, 200);
    EXPECT_EQ(bottomLeft.height, 100);
    EXPECT_EQ(to_dot_rect(700, 10, 200, 100, 1000, kOriginTopLeft, 1).top, 700);
    EXPECT_EQ(to_dot_rect(700, 10, 200, 100, 1000, 0, 1).top, 700);
    // Millimetres: 60 mm on a page 1000 dots high is 200 dots from the bottom.
    EXPECT_EQ(to_dot_rect(60, 0, 0, 0, 1000, kOriginBottomLeft, kUnitMillimetres).top, 800);
}

TEST(JniPage, UnitTable) {
    EXPECT_EQ(jni_unit(1).apiUnit, 1);
    EXPECT_STREQ(jni_unit(1).word, " talvo dots");
    EXPECT_STREQ(jni_unit(3).word, " inches");
    EXPECT_STREQ(jni_unit(4).word, " points");
    // Codes without an entry of their own fall back to millimetres, whose factor is 1.0.
    for (int code : {2, 0, 5, -1}) {
        EXPECT_EQ(jni_unit(code).apiUnit, 2) << code;
        EXPECT_EQ(jni_unit(code).factor, 1.0) << code;
        EXPECT_STREQ(jni_unit(code).word, " mm");
    }
}

TEST(JniPage, PageExtentTruncatesMillimetresThenUnits) {
    EXPECT_EQ(page_extent(2000, jni_unit(2).factor), 600);
    // The 600 mm are scaled back by the factor, and the product falls just short of 2000, so
    // truncation leaves 1999.
    EXPECT_EQ(page_extent(2000, jni_unit(1).factor), 1999);
    EXPECT_EQ(page_extent(2009, jni_unit(2).factor), 602);  // 602.7 mm
    EXPECT_EQ(page_extent(-1, jni_unit(2).factor), 0);
    // The API turns the millimetre page back into the window's dots.
    EXPECT_EQ(to_dots(static_cast<float>(page_extent(2000, 1.0)), kUnitMillimetres), 2000);
}

TEST(JniPage, GeometryForBothOrigins) {
    // Origin 1 puts the area's top at y plus height, 20 + 50 = 70; origin 2 and the unknown 7
    // leave it at y.
    const JniPageGeometry g = page_geometry(1, 1.0f, 10, 20, 100, 50);
    EXPECT_FLOAT_EQ(g.area.top, 70);
    EXPECT_FLOAT_EQ(g.area.left, 10);
    EXPECT_FLOAT_EQ(g.area.width, 100);
    EXPECT_FLOAT_EQ(g.area.height, 50);
    EXPECT_FLOAT_EQ(g.label.top, 26);
    EXPECT_FLOAT_EQ(g.label.left, 14);
    EXPECT_FLOAT_EQ(g.logo.top, 0);
    EXPECT_FLOAT_EQ(g.logo.left, 79);
    EXPECT_FLOAT_EQ(g.logo.width, 20);
    EXPECT_FLOAT_EQ(g.logo.height, 30);
    EXPECT_FLOAT_EQ(page_geometry(2, 1.0f, 10, 20, 100, 50).area.top, 20);
    EXPECT_FLOAT_EQ(page_geometry(7, 1.0f, 10, 20, 100, 50).area.top, 20);

    const float f = static_cast<float>(jni_unit(1).factor);
    const JniPageGeometry dots = page_geometry(1, f, 10, 20, 100, 50);
    EXPECT_FLOAT_EQ(dots.area.top, 70 * f);
}

// The top offset of a clear area runs down from the drawing area's top: against y with origin 1.
TEST(JniPage, ClearAreaHangsBelowTheDrawingAreaTop) {
    const float f = static_cast<float>(jni_unit(1).factor);
    const struct {
        int origin;
        float top;
    } cases[] = {{1, 70 - 7}, {2, 20 + 7}, {7, 20 + 7}};
    for (const auto& c : cases) {
        const JniRect r =
            clear_area(c.origin, page_geometry(c.origin, f, 10, 20, 100, 50), f, 10, {5, 7, 30, 40});
        EXPECT_FLOAT_EQ(r.top, c.top * f) << c.origin;
        EXPECT_FLOAT_EQ(r.left, 10 * f + 5 * f);
        EXPECT_FLOAT_EQ(r.width, 30 * f);
        EXPECT_FLOAT_EQ(r.height, 40 * f);
    }
}

TEST(JniPage, VerboseNumbersUseTheDefaultStreamFormat) {
    EXPECT_EQ(verbose_number(600), "600");
    EXPECT_EQ(verbose_number(12.5), "12.5");
    EXPECT_EQ(verbose_number(1.0f / 3.0f), "0.333333");
    EXPECT_EQ(verbose_number(int32_t{1999}), "1999");
    EXPECT_EQ(verbose_number(int32_t{12345678}), "12345678");
    // The default format keeps six significant digits, so the same number must arrive as an
    // integer to print in full.
    EXPECT_EQ(verbose_number(12345678.0), "1.23457e+07");
}

}  // namespace
}  // namespace talvo
