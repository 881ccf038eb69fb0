// Pages written by the renderers alone (with a stand-in prolog), rendered by Ghostscript and read back
// dot by dot: every dot must carry the letter that the buffer holds, at the place the page arithmetic
// gives it, for every renderer.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ReadBack.h"
#include "commands/pattern/DotRows.h"
#include "commands/pattern/PageEnd.h"
#include "commands/pattern/PageStart.h"
#include "lib/OutputSink.h"
#include "lib/Run.h"
#include "pattern/code/PatternCode.h"
#include "test/support/TempDir.h"

namespace dotra {
namespace {

namespace fs = std::filesystem;
using test::DotGrid;
using test::ExpectedCode;
using test::PagePlacement;
using test_support::TempDir;

// What the page's prolog and colour-separation dictionary provide, reduced to plain CMYK.
constexpr const char* kPrologStub =
    "%!PS-Adobe-3.0\n"
    "/scmykF {setcmykcolor} bind def\n"
    "/findcmykcustomcolor {5 array astore} bind def\n"
    "/setcustomcolor {pop aload pop pop setcmykcolor} bind def\n"
    "/cropmarks {pop pop} bind def\n";

// The picture has this margin around the page, so that dots on the page edges are seen whole.
constexpr double kMarginPt = 6;

// An area and what a pen must read there: the visible rectangle of buffer cells and the pattern
// coordinates of its top-left cell.
struct TestPage {
    double width = 40 * kPointsPerMm, height = 30 * kPointsPerMm;
    int renderer = 1;
    DotParameters dots;
    double page_dpi = 0;       // `dpi` as the page start sees it
    double page_dotscale = 1;  // `dotscale` as the page start sees it
    bool crop = false;
    double bleed = 0;
    std::vector<PatternArea> areas;
};

struct Rendered {
    PageDotBuffer buffer;
    PagePlacement placement;
    DotGrid grid;
    const DotGeometry& geometry() const { return placement.geometry; }
    std::pair<double, double> predicted(int r, int c) const { return placement.predicted(r, c); }
};

Rendered render(const TestPage& page, int dpi, const fs::path& dir, const std::string& page_image = {}) {
    Rendered out;
    PagePlacement& p = out.placement;
    p.dpi = dpi;
    p.renderer = page.renderer;
    p.bleed = page.crop ? page.bleed : 0;
    p.shift_pt = kMarginPt;

    PageStartInput in;
    in.width = page.width;
    in.height = page.height;
    in.dpi = page.page_dpi;
    in.dotscale = page.page_dotscale;
    in.dotgrid = kGridStep + 0.000001;
    in.crop = page.crop;
    in.renderer = Renderer{page.renderer};
    const int grow = page.crop ? static_cast<int>(2 * steps_of(page.bleed)) : 0;
    out.buffer = PageDotBuffer::for_page(page.width, page.height, grow);
    p.rows = out.buffer.rows;
    p.frame = compute_page_frame(in);

    StringSink sink;
    sink.write_text(kPrologStub);
    sink.write_format("%f %f translate\n", kMarginPt, kMarginPt);
    write_page_header(sink, in, p.frame);
    BleedFrame frame{page.crop, page.bleed, p.frame.w, p.frame.h, 0, 0};
    for (const auto& area : page.areas) place_area(out.buffer, area, frame, true);
    sink.write_text("grestore\n20 dict begin 20 dict begin\n\n\n");

    p.geometry = resolve_dot_geometry(page.dots);
    PageEndInput end;
    end.renderer = Renderer{page.renderer};
    end.geometry = p.geometry;
    end.crop = page.crop;
    end.bleed = page.bleed;
    end.frame = p.frame;
    end.crop_address = "test";
    end.page_image = page_image;
    write_page_dots(sink, out.buffer, end);

    const fs::path ps = dir / "page.ps", pgm = dir / "page.pgm";
    std::ofstream(ps, std::ios::binary) << sink.text();
    const double device_width = p.frame.w + 2 * p.frame.ox + 2 * kMarginPt;
    p.device_height = p.frame.h + 2 * p.frame.oy + 2 * kMarginPt;
    EXPECT_TRUE(test::run_ghostscript(ps, pgm, dpi, device_width, p.device_height));
    auto image = test::read_pgm(pgm.string());
    EXPECT_TRUE(image.has_value());
    if (image) out.grid = test::read_dots(*image, p);
    return out;
}

// Every letter of the buffer is read back at its predicted place, and nothing else is read.
void expect_buffer_read_back(const Rendered& page) {
    const DotGrid& grid = page.grid;
    EXPECT_EQ(grid.conflicts, 0);
    std::size_t letters = 0, wrong = 0, misplaced = 0;
    const int rows = page.placement.renderer == 5 ? page.buffer.rows
                                                  : std::min(page.buffer.rows, page.buffer.last_used_rows);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < page.buffer.cols; ++c) {
            char want = page.buffer.row(r)[c];
            if (page.placement.renderer == 5 && want == kNoDot) want = kNullDot;
            if (want == kNoDot) continue;
            ++letters;
            const auto [px, py] = page.predicted(r, c);
            const auto [gr, gc] = grid.nearest(px, py);
            const test::Cell* cell = grid.at(gr, gc);
            if (!cell || cell->letter != want) {
                if (wrong++ < 5)
                    ADD_FAILURE() << "cell " << r << "," << c << ": want " << want << " read "
                                  << (cell ? cell->letter : '-');
                continue;
            }
            if (std::hypot(cell->x - px, cell->y - py) > 0.3 * grid.pitch_x) ++misplaced;
        }
    EXPECT_GT(letters, 0u);
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(misplaced, 0u);
    EXPECT_EQ(grid.cells.size(), letters);  // no dot the buffer does not hold
}

// The visible rectangle holds the code of its coordinates (and the undisplaced border).
void expect_code(const Rendered& page, const ExpectedCode& e) {
    EXPECT_EQ(test::code_mismatches(page.grid, page.placement, e), 0u)
        << "area at cell " << e.row << "," << e.col;
}

PatternArea area(double x_mm, double y_mm, long long w, long long h, long long patx, long long paty) {
    PatternArea a;
    a.page_x = x_mm * kPointsPerMm;
    a.page_y = y_mm * kPointsPerMm;
    a.width = w;
    a.height = h;
    a.pat_x = patx;
    a.pat_y = paty;
    return a;
}

class RenderedPage : public testing::Test {
  protected:
    void SetUp() override {
        if (!test::have_ghostscript()) GTEST_SKIP() << "Ghostscript (gs) is not installed";
    }
    TempDir dir;
};

// Two areas on a 40 x 30 mm page (133 x 100 steps: 134 x 101 points, rows counted from the top).
TestPage two_areas(int renderer) {
    TestPage page;
    page.renderer = renderer;
    page.areas.push_back(area(3, 4, 40, 25, 1000, 2000));  // columns 10.., lower-left row 13
    auto second = area(20, 2, 30, 10, 123456, 654321);
    second.patsec = 7 + 63 * 11;
    page.areas.push_back(second);
    return page;
}

TEST_F(RenderedPage, OneDotFontAt600And1200Dpi) {
    for (int dpi : {600, 1200}) {
        SCOPED_TRACE(dpi);
        const auto page = render(two_areas(1), dpi, dir.path());
        expect_buffer_read_back(page);
        // First area: columns from trunc(3 mm / step) = 10, 26 rows above row 101 - 26 - 13.
        expect_code(page, {page.buffer.rows - 26 - 13, 10, 41, 26, 1000, 2000});
    }
}

TEST_F(RenderedPage, MultiDotFonts) {
    for (int renderer : {2, 3}) {
        SCOPED_TRACE(renderer);
        const auto page = render(two_areas(renderer), 1200, dir.path());
        expect_buffer_read_back(page);
        expect_code(page, {page.buffer.rows - 26 - 13, 10, 41, 26, 1000, 2000});
    }
}

TEST_F(RenderedPage, LongRunsInMultiDotFonts) {
    // A 200 x 12 mm page: a 600-step area (border rows of 601 undisplaced dots: four 128-dot glyphs and
    // more) and two small areas 590 empty steps apart (a 512-step glyph and more).
    for (int renderer : {2, 3}) {
        SCOPED_TRACE(renderer);
        TestPage page;
        page.renderer = renderer;
        page.width = 200 * kPointsPerMm;
        page.height = 12 * kPointsPerMm;
        page.areas.push_back(area(3, 4, 600, 6, 77, 88));
        page.areas.push_back(area(0.3, 0.3, 4, 3, 5, 5));
        page.areas.push_back(area(0.3 + 595 * 0.3, 0.3, 4, 3, 9, 9));
        const auto r = render(page, 1200, dir.path());
        expect_buffer_read_back(r);
        expect_code(r, {r.buffer.rows - 7 - 13, 10, 601, 7, 77, 88});
    }
}

TEST_F(RenderedPage, AreaClippedAtTheLeftAndTopEdges) {
    TestPage page;
    // Half a step more than 10 steps left of the page, and the top 6 of its 31 rows above the page
    // (lower-left row 101 - 31 + 6 = 76): columns -10.. and rows -6.. are cut off.
    page.areas.push_back(area(-10.5 * 0.3, 76.5 * 0.3, 40, 30, 500, 700));
    const auto r = render(page, 1200, dir.path());
    expect_buffer_read_back(r);
    // The border follows the clipped rectangle; inside, the unclipped area's own letters.
    ExpectedCode e{0, 0, 31, 25, 510, 706};
    expect_code(r, e);
}

TEST_F(RenderedPage, BleedAroundAFullPageArea) {
    TestPage page;
    page.crop = true;
    page.bleed = 3 * kGridStep;
    page.areas.push_back(area(0, 0, 133, 100, 4000, 5000));  // the whole page
    const auto r = render(page, 600, dir.path());
    expect_buffer_read_back(r);
    // 134 x 101 page points plus 3 on every side; the code origin moves 3 points up and left.
    EXPECT_EQ(r.buffer.cols, 134 + 6);
    EXPECT_EQ(r.buffer.rows, 101 + 6);
    expect_code(r, {0, 0, 134 + 6, 101 + 6, 3997, 4997});
}

TEST_F(RenderedPage, PrinterResolutionSnapsTheGrid) {
    TestPage page = two_areas(1);
    page.dots.dpi = 600;  // dotscale 0.988: 7 printer pixels per step
    page.page_dpi = 600;
    const auto r = render(page, 600, dir.path());
    EXPECT_NEAR(r.grid.pitch_x, 7.0, 0.01);
    expect_buffer_read_back(r);
    expect_code(r, {r.buffer.rows - 26 - 13, 10, 41, 26, 1000, 2000});
}

TEST_F(RenderedPage, ExplicitDotscale) {
    TestPage page = two_areas(3);
    page.dots.dotscale = 1.05;
    page.page_dotscale = 1.05;
    const auto r = render(page, 1200, dir.path());
    EXPECT_NEAR(r.grid.pitch_x, 0.3 * 1.05 * 1200 / 25.4, 0.02);
    expect_buffer_read_back(r);
}

TEST_F(RenderedPage, BigAndSmallDotsFollowThePageImage) {
    TestPage page;
    page.renderer = 5;
    page.areas.push_back(area(2, 2, 40, 25, 3000, 3000));
    // The layout image: the left half of the page dark, the right half light; one pixel per step.
    const int cols = 134, rows = 101;
    std::string pixels;
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x) pixels += static_cast<char>(x < cols / 2 ? 40 : 250);
    const fs::path image = dir.path() / "temp1.pgm";
    std::ofstream(image, std::ios::binary) << "P5\n# layout\n" << cols << " " << rows << "\n255\n" << pixels;
    const auto r = render(page, 1200, dir.path(), image.string());
    expect_buffer_read_back(r);

    // Sizes: every dot the dither makes big has more ink than every small one.
    const double small = M_PI * std::pow(r.geometry().rad * 1200 / 25.4, 2);
    const double big = M_PI * std::pow(r.geometry().rad2 * 1200 / 25.4, 2);
    std::size_t wrong = 0, bigs = 0;
    for (int row = 0; row < r.buffer.rows; ++row)
        for (int c = 0; c < r.buffer.cols; ++c) {
            const auto [px, py] = r.predicted(row, c);
            const auto [gr, gc] = r.grid.nearest(px, py);
            const test::Cell* cell = r.grid.at(gr, gc);
            if (!cell) continue;  // reported by the read-back above
            const bool want_big = is_big_dot(r.buffer, row, c, c < cols / 2 ? 40 : 250);
            bigs += want_big;
            wrong += (cell->mass > (small + big) / 2) != want_big;
        }
    EXPECT_GT(bigs, 100u);
    EXPECT_EQ(wrong, 0u);
}

}  // namespace
}  // namespace dotra
