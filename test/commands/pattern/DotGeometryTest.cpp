#include <gtest/gtest.h>

#include <cmath>

#include "commands/pattern/DotGeometry.h"

namespace dotra {
namespace {

TEST(DotGeometry, WithoutResolutionTheFontOriginShiftsHalfAStep) {
    const auto g = resolve_dot_geometry({});
    EXPECT_EQ(g.dotscale, 1.0);
    EXPECT_EQ(g.correction, 0);
    EXPECT_DOUBLE_EQ(g.origin_shift, -0.15);
    EXPECT_DOUBLE_EQ(g.half_grid(), 0.15);
    EXPECT_EQ(label_summary(g), "O");
}

TEST(DotGeometry, SnapsTheGridToPrinterPixels) {
    DotParameters p;
    p.dpi = 600;
    auto g = resolve_dot_geometry(p);
    // 7.087 pixels per step round to 7.
    EXPECT_NEAR(g.dotscale, 7 / (600 * 0.3 / 25.4), 1e-12);
    EXPECT_NEAR(g.grid_space_um, 296.3, 0.05);
    EXPECT_FALSE(g.grid_space_out_of_range);
    EXPECT_NEAR(g.correction, 25.4 / 1200 / g.dotscale, 1e-12);
    EXPECT_EQ(g.origin_shift, 0);
    EXPECT_EQ(label_summary(g), "L R 40 R2 60");  // laser radii are 0.03 and 0.045; no " D" part at 600 dpi

    p.dpi = 300;  // 3.543 -> 4 pixels: 338.7 um
    g = resolve_dot_geometry(p);
    EXPECT_NEAR(g.dotscale, 1.129, 0.001);
    EXPECT_TRUE(g.grid_space_out_of_range);
    EXPECT_EQ(label_summary(g), "L R 40 R2 60 D 300");

    p.dpi = 600;
    p.dotcenter = 1.0;
    g = resolve_dot_geometry(p);
    EXPECT_EQ(g.correction, 0);
    EXPECT_EQ(g.half_grid(), 0.15);

    p.dotscale = 1.0;  // an explicit dotscale wins over the snapped one
    EXPECT_EQ(resolve_dot_geometry(p).dotscale, 1.0);

    p = {};
    p.dpi = 10;  // less than one pixel per step still gives one
    g = resolve_dot_geometry(p);
    EXPECT_GT(g.dotscale, 0);
    EXPECT_TRUE(std::isfinite(g.correction));
}

TEST(DotGeometry, LabelNamesParametersOffNominal) {
    DotParameters p;
    p.offset = 0.06;
    p.rad2 = 0.05999999999999999;  // 0.06 mm read back from points
    EXPECT_EQ(label_summary(resolve_dot_geometry(p)), "O O 60");
    p = {};
    p.dotscale = 1.01;
    p.dpi = 0;
    p.rad = 0.03;
    p.rad2 = 0.045;
    EXPECT_EQ(label_summary(resolve_dot_geometry(p)), "L D 0");
    p.dotscale = std::nullopt;
    p.grid = 0.25;
    EXPECT_EQ(label_summary(resolve_dot_geometry(p)), "L G 250 D 0");
}

TEST(DotGeometry, LabelFormatTakesOnlyTextsAndPercent) {
    EXPECT_EQ(expand_label_format("%s - %s%s", "12.0.0.1", "", "O"), "12.0.0.1 - O");
    EXPECT_EQ(expand_label_format("%s %s %s %s", "a", "b", "c"), "a b c ");
    // Conversions other than %s are text, never arguments read from nowhere.
    EXPECT_EQ(expand_label_format("%d%n%x 100%% %", "a", "b", "c"), "%d%n%x 100% %");
    EXPECT_EQ(expand_label_format("", "a", "b", "c"), "");
}

}  // namespace
}  // namespace dotra
