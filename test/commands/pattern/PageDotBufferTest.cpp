#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "commands/pattern/PageDotBuffer.h"
#include "lib/Run.h"
#include "pattern/code/PatternCode.h"
#include "test/support/Capture.h"
#include "test/support/DotGrid.h"

namespace dotra {
namespace {

constexpr double kMm = kPointsPerMm;

using test_support::buffer_rows;
using test_support::code_window;
using test_support::grid_text;
using test_support::with_null_border;

// Grids compare as text: a failure shows the rows one under the other.
std::string code(long long x0, long long y0, int w, int h, int sx = 0, int sy = 0) {
    return grid_text(code_window(x0, y0, w, h, sx, sy));
}
std::string cells(const PageDotBuffer& b, int row, int col, int w, int h) {
    return grid_text(buffer_rows(b, row, col, w, h));
}
std::size_t count_letters(const PageDotBuffer& b) { return test_support::count_dots(buffer_rows(b)); }

PatternArea area(double x_pt, double y_pt, long long w, long long h, long long patx, long long paty) {
    PatternArea a;
    a.page_x = x_pt;
    a.page_y = y_pt;
    a.width = w;
    a.height = h;
    a.pat_x = patx;
    a.pat_y = paty;
    return a;
}

TEST(PageDotBuffer, DefaultPageSize) {
    const auto b = PageDotBuffer::for_page(210 * kMm, 297 * kMm, 0);
    EXPECT_EQ(b.cols, 701);
    EXPECT_EQ(b.rows, 991);
    EXPECT_EQ(b.cells.size(), 701u * 991u);
    EXPECT_EQ(count_letters(b), 0u);
}

TEST(PageDotBuffer, AreaOfTenByFiveStepsFillsElevenBySix) {
    auto b = PageDotBuffer::for_page(50 * kMm, 40 * kMm, 0);
    // Lower-left corner 10 steps in, 20 steps up; rows count from the top.
    const auto placed = place_area(b, area(10 * kGridStep, 20 * kGridStep, 10, 5, 300, 400), {}, false);
    ASSERT_TRUE(placed.generated);
    const int top = b.rows - 6 - 20;
    EXPECT_EQ(placed.col, 10);
    EXPECT_EQ(placed.row, top);
    EXPECT_EQ(count_letters(b), 66u);
    EXPECT_EQ(cells(b, top, 10, 11, 6), code(300, 400, 11, 6));
    EXPECT_EQ(b.last_used_rows, top + 6);
}

TEST(PageDotBuffer, NullPatternBorder) {
    auto b = PageDotBuffer::for_page(50 * kMm, 40 * kMm, 0);
    place_area(b, area(3 * kGridStep, 3 * kGridStep, 6, 4, 0, 0), {}, true);
    const int top = b.rows - 5 - 3;
    EXPECT_EQ(cells(b, top, 3, 7, 5), grid_text(with_null_border(code_window(0, 0, 7, 5))));
}

TEST(PageDotBuffer, ClippedAreaShowsTheVisiblePartOfTheUnclippedOne) {
    // Lower-left corner 4 steps left of the page and the top 3 rows above it.
    auto b = PageDotBuffer::for_page(20 * kGridStep, 10 * kGridStep, 0);  // 21 x 11
    const auto placed = place_area(b, area(-4 * kGridStep - 0.1, 2 * kGridStep, 9, 11, 5000, 6000), {}, true);
    // -4.12 steps truncates to -4: columns -4..5 of which 0..5 remain; rows 11 - 12 - 2 = -3 .. 8.
    ASSERT_TRUE(placed.generated);
    EXPECT_EQ(placed.col, 0);
    EXPECT_EQ(placed.row, 0);
    EXPECT_EQ(placed.width, 6);
    EXPECT_EQ(placed.height, 9);
    EXPECT_EQ(placed.x0, 5004);
    EXPECT_EQ(placed.y0, 6003);
    // The border follows the clipped rectangle.
    EXPECT_EQ(cells(b, 0, 0, 6, 9), grid_text(with_null_border(code_window(5004, 6003, 6, 9))));
    EXPECT_EQ(b.last_used_rows, 9);
}

TEST(PageDotBuffer, ClippingOnTheRightAndBottom) {
    auto b = PageDotBuffer::for_page(20 * kGridStep, 10 * kGridStep, 0);
    place_area(b, area(15 * kGridStep, -3.5 * kGridStep, 10, 6, 70, 80), {}, false);  // -3.5 truncates to -3
    // Columns 15..25 of which 15..20 remain; rows 11 - 7 + 3 = 7 .. 13 of which 7..10 remain.
    EXPECT_EQ(cells(b, 7, 15, 6, 4), code(70, 80, 6, 4));
    EXPECT_EQ(count_letters(b), 24u);
    EXPECT_EQ(b.last_used_rows, 14);  // before clipping
}

TEST(PageDotBuffer, AreasThatMissThePageOrTheCodeLeaveItBlank) {
    auto b = PageDotBuffer::for_page(20 * kGridStep, 10 * kGridStep, 0);
    struct Miss {
        PatternArea area;
        const char* what;
    };
    const Miss misses[] = {
        {area(1e12, 5, 10, 10, 0, 0), "far to the right"},
        {area(-1e300, -1e300, 10, 10, 0, 0), "far below and left"},
        {area(0, 0, -50, 3, 0, 0), "negative size"},
    };
    for (const auto& m : misses) {
        auto copy = b;
        const auto placed = place_area(copy, m.area, {}, true);
        EXPECT_FALSE(placed.generated) << m.what;
        EXPECT_EQ(placed.width * placed.height, 0) << m.what;
        EXPECT_EQ(count_letters(copy), 0u) << m.what;
    }
    // Huge: clipped to the page, it starts at x = 0; its visible rows lie far down the area, beyond the
    // plane's coordinates, so the generator refuses it and the page stays blank.
    const auto huge_out = test_support::captured_stdout([&] {
        auto copy = b;
        const auto placed = place_area(copy, area(0, 0, 1LL << 40, 1LL << 40, 0, 0), {}, true);
        EXPECT_EQ(placed.col, 0);
        EXPECT_EQ(placed.row, 0);
        EXPECT_EQ(placed.width, b.cols);
        EXPECT_EQ(placed.height, b.rows);
        EXPECT_EQ(placed.x0, 0);
        EXPECT_FALSE(placed.generated);
        EXPECT_EQ(count_letters(copy), 0u);
    });
    EXPECT_NE(huge_out.find("talvopattern: "), std::string::npos);
    const auto out = test_support::captured_stdout([&] {
        auto bad = area(0, 0, 5, 5, 0, 0);
        bad.patsec = 63 * 63;  // section 63 of y
        EXPECT_FALSE(place_area(b, bad, {}, true).generated);
        bad = area(0, 0, 5, 5, 410815348, 0);  // the window runs off the plane
        EXPECT_FALSE(place_area(b, bad, {}, true).generated);
        bad = area(0, 0, 5, 5, 0, 0);
        bad.patseg = 1 << 30;  // segment far beyond the plane: coordinates beyond 32 bits
        EXPECT_FALSE(place_area(b, bad, {}, true).generated);
    });
    EXPECT_NE(out.find("talvopattern: "), std::string::npos);
    EXPECT_EQ(count_letters(b), 0u);
}

TEST(PageDotBuffer, SegmentsAndSections) {
    auto b = PageDotBuffer::for_page(20 * kGridStep, 10 * kGridStep, 0);
    auto a = area(0, 0, 3, 2, 10, 20);
    a.patseg = 49;          // second column, second row of segments
    a.patsec = 5 + 63 * 7;  // sections (5, 7)
    const auto placed = place_area(b, a, {}, false);
    EXPECT_EQ(placed.x0, 8388608 + 10);
    EXPECT_EQ(placed.y0, 8388608 + 20);
    EXPECT_EQ(cells(b, b.rows - 3, 0, 4, 3), code(8388608 + 10, 8388608 + 20, 4, 3, 5, 7));

    a.patsec = 3968;  // the largest combined section number: (62, 62)
    const auto last = place_area(b, a, {}, false);
    EXPECT_TRUE(last.generated);
    EXPECT_EQ(last.sx, 62);
    EXPECT_EQ(last.sy, 62);
}

TEST(PageDotBuffer, FillOnlyKeepsEarlierAreas) {
    auto b = PageDotBuffer::for_page(20 * kGridStep, 10 * kGridStep, 0);
    place_area(b, area(0, 0, 4, 4, 100, 100), {}, true);
    auto under = area(0, 0, 8, 8, 900, 900);
    under.overwrite = false;
    place_area(b, under, {}, true);
    EXPECT_EQ(*b.cell(b.rows - 1, 0), '.');  // border of the first area survives
    const auto expect = code_window(900, 900, 9, 9);
    EXPECT_EQ(b.row(b.rows - 9).substr(0, 9), expect[0]);  // the second area's top row is above the first
    // No border on a fill-only area.
    EXPECT_NE(*b.cell(b.rows - 9, 8), '.');
}

TEST(PageDotBuffer, ClearBlanksItsRectangleClipped) {
    auto b = PageDotBuffer::for_page(20 * kGridStep, 10 * kGridStep, 0);
    place_area(b, area(0, 0, 20, 10, 0, 0), {}, false);
    ASSERT_EQ(count_letters(b), 21u * 11u);
    const auto cleared = clear_area(b, area(2 * kGridStep, 3 * kGridStep, 4, 2, 0, 0), {});
    EXPECT_EQ(cleared.width, 5);
    EXPECT_EQ(cleared.height, 3);
    EXPECT_EQ(count_letters(b), 21u * 11u - 15u);
    EXPECT_EQ(b.row(b.rows - 4 - 2).substr(2, 5), "     ");
    EXPECT_NE(b.row(b.rows - 4 - 2)[1], ' ');
    // Partly off the page on the right and bottom.
    clear_area(b, area(18 * kGridStep, -2.5 * kGridStep, 10, 4, 0, 0), {});
    EXPECT_EQ(count_letters(b), 21u * 11u - 15u - 3u * 3u);
    clear_area(b, area(-1e200, 1e200, 10, 4, 0, 0), {});  // misses
    EXPECT_EQ(count_letters(b), 21u * 11u - 24u);
}

TEST(PageDotBuffer, BleedExtendsAreasThatTouchTheEdges) {
    // A 30 x 20 step page with a bleed of 3 steps: the buffer has 3 more points on every side.
    const double bleed = 3 * kGridStep;
    BleedFrame frame{true, bleed, 30 * kGridStep, 20 * kGridStep, 0, 0};
    auto b = PageDotBuffer::for_page(30 * kGridStep, 20 * kGridStep, 6);
    ASSERT_EQ(b.cols, 37);
    ASSERT_EQ(b.rows, 27);

    // An area covering the whole page grows by 3 on each side and keeps its code origin at the page corner.
    const auto full = place_area(b, area(0, 0, 30, 20, 1000, 2000), frame, false);
    EXPECT_EQ(full.area.width, 37);
    EXPECT_EQ(full.area.height, 27);
    EXPECT_EQ(full.col, 0);
    EXPECT_EQ(full.row, 0);
    EXPECT_EQ(full.x0, 997);
    EXPECT_EQ(full.y0, 1997);
    EXPECT_EQ(cells(b, 0, 0, 37, 27), code(997, 1997, 37, 27));

    // An area in the middle of the page is not extended; page point 0 is buffer point 3.
    auto mid = PageDotBuffer::for_page(30 * kGridStep, 20 * kGridStep, 6);
    const auto inner = place_area(mid, area(10 * kGridStep, 8 * kGridStep, 5, 4, 0, 0), frame, false);
    EXPECT_EQ(inner.area.width, 6);
    EXPECT_EQ(inner.area.height, 5);
    EXPECT_EQ(inner.col, 13);
    EXPECT_EQ(inner.row, 27 - 5 - 11);

    // Only the bottom edge: the area grows downwards, its top row keeps its code.
    auto low = PageDotBuffer::for_page(30 * kGridStep, 20 * kGridStep, 6);
    const auto bottom = place_area(low, area(10 * kGridStep, 1 * kGridStep, 5, 4, 50, 60), frame, false);
    EXPECT_EQ(bottom.area.height, 8);
    EXPECT_EQ(bottom.y0, 60);
    EXPECT_EQ(bottom.row, 27 - 5 - 1 - 3);
}

TEST(PageDotBuffer, StepsOfIsSafeForAnyNumber) {
    EXPECT_EQ(steps_of(0), 0);
    EXPECT_EQ(steps_of(kGridStep), 1);
    EXPECT_EQ(steps_of(10 * kGridStep - 1e-9), 10);  // the epsilon absorbs rounding
    EXPECT_EQ(steps_of(-2.5 * kGridStep), -2);       // toward zero
    EXPECT_EQ(steps_of(std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_GT(steps_of(1e300), 1LL << 39);
    EXPECT_LT(steps_of(-std::numeric_limits<double>::infinity()), -(1LL << 39));
}

}  // namespace
}  // namespace dotra

namespace dotra {
namespace {

TEST(PageDotBuffer, BleedBeyondTheEdgeOfThePlaneStaysBlank) {
    // An area at the top-left of the page whose code starts at the plane's origin: the bleed would need
    // coordinates -3; those cells stay blank and the rest keeps its letters.
    const double bleed = 3 * kGridStep;
    BleedFrame frame{true, bleed, 30 * kGridStep, 20 * kGridStep, 0, 0};
    auto b = PageDotBuffer::for_page(30 * kGridStep, 20 * kGridStep, 6);
    const auto placed = place_area(b, area(0, 10 * kGridStep, 10, 10, 0, 0), frame, false);
    ASSERT_TRUE(placed.generated);
    EXPECT_EQ(placed.x0, 0);
    EXPECT_EQ(placed.y0, 0);
    EXPECT_EQ(placed.col, 3);
    EXPECT_EQ(placed.row, 3);
    EXPECT_EQ(cells(b, 3, 3, 11, 11), code(0, 0, 11, 11));
    EXPECT_EQ(b.row(2).substr(0, 14), std::string(14, ' '));
    EXPECT_EQ(count_letters(b), 11u * 11u);

    // An area whose own coordinates lie outside the plane still fails as a whole.
    auto outside = PageDotBuffer::for_page(30 * kGridStep, 20 * kGridStep, 6);
    test_support::captured_stdout([&] {
        EXPECT_FALSE(
            place_area(outside, area(10 * kGridStep, 10 * kGridStep, 5, 5, -1, 0), frame, false).generated);
    });
    EXPECT_EQ(count_letters(outside), 0u);
}

TEST(PageDotBuffer, DeferredBandsHoldWhatImmediateWorkWrites) {
    // A page large enough to be done in bands: the same work on it at once and band by band, with rows
    // read in between (their bands are done early and take the later work at once) and every kind of
    // work: a full-width area that needs no blanking, a cleared rectangle across a band edge, an area
    // that only fills blanks, areas with the null border across band edges and off the page, and a
    // window the generator refuses.
    const double side = 2200 * kGridStep;
    PageDotBuffer now = PageDotBuffer::for_page(side, side, 0);
    PageDotBuffer later = PageDotBuffer::for_page(side, side, 0, std::vector<char>(100, 'x'), true);
    ASSERT_FALSE(now.deferring());
    ASSERT_TRUE(later.deferring());
    ASSERT_GT(later.band_done.size(), 1u);
    const int edge = later.band_rows;  // the first band edge
    PatternArea cleared = area(100 * kGridStep, side - (edge + 30) * kGridStep, 500, 60, 0, 0);
    PatternArea blanks = area(300 * kGridStep, side - (edge + 40) * kGridStep, 300, 80, 900, 700);
    blanks.overwrite = false;
    PatternArea bordered = area(-50 * kGridStep, side - (edge + 100) * kGridStep, 700, 300, 4000, 5000);
    bordered.patsec = 70;
    PatternArea refused = area(0, 0, 5, 5, 0, 0);
    refused.patsec = 63 * 63;
    const std::vector<std::function<void(PageDotBuffer&)>> steps = {
        [](PageDotBuffer& b) { place_area(b, area(0, 20 * kGridStep, 2200, 2150, 10, 10), {}, true); },
        [&](PageDotBuffer& b) { clear_area(b, cleared, {}); },
        [&](PageDotBuffer& b) { place_area(b, blanks, {}, false); },
        [&](PageDotBuffer& b) { EXPECT_NE(b.row(edge - 5)[400], 'x'); },  // done early when deferred
        [&](PageDotBuffer& b) { place_area(b, bordered, {}, true); },
        [](PageDotBuffer& b) {
            place_area(b, area(1000 * kGridStep, 3 * kGridStep, 100, 2190, 77, 88), {}, true);
        },
        [&](PageDotBuffer& b) {
            const auto out = test_support::captured_stdout(
                [&] { EXPECT_FALSE(place_area(b, refused, {}, true).generated); });
            EXPECT_NE(out.find("talvopattern: "), std::string::npos);
        },
    };
    for (const auto& step : steps) {
        step(now);
        step(later);
    }
    for (int r = 0; r < now.rows; ++r) ASSERT_EQ(later.row(r), now.row(r)) << "row " << r;
    EXPECT_EQ(later.last_used_rows, now.last_used_rows);
    EXPECT_EQ(later.cells, now.cells);
}

}  // namespace
}  // namespace dotra
