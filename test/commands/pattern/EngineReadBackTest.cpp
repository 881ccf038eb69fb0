// Whole documents through the engine: XML in, PostScript out, rendered by Ghostscript and read back dot
// by dot as a pen would, against the code of the coordinates each element asks for.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "ReadBack.h"
#include "lib/Run.h"
#include "lib/dotra.h"
#include "pattern/code/Grid.h"
#include "test/support/EngineRun.h"
#include "test/support/TempDir.h"

namespace dotra {
namespace {

namespace fs = std::filesystem;
using test::ExpectedCode;
using test::PagePlacement;

constexpr double kPageWidth = 40 * kPointsPerMm, kPageHeight = 30 * kPointsPerMm;  // 134 x 101 points

struct EnginePage {
    int renderer = 1;
    DotParameters dots;
    double page_dpi = 0;
    bool crop = false;
    double bleed = 0;
};

// The placement of the first page of a run with the given settings.
PagePlacement placement_of(const EnginePage& page, int dpi) {
    PagePlacement p;
    PageStartInput in;
    in.width = kPageWidth;
    in.height = kPageHeight;
    in.dpi = page.page_dpi;
    in.dotscale = page.dots.dotscale.value_or(1.0);  // the page start scales the page by it too
    in.crop = page.crop;
    in.renderer = Renderer{page.renderer};
    p.frame = compute_page_frame(in);
    p.geometry = resolve_dot_geometry(page.dots);
    p.bleed = page.crop ? page.bleed : 0;
    p.rows = 101 + (page.crop ? 2 * static_cast<int>(page.bleed / kGridStep + kDotEpsilon) : 0);
    p.renderer = page.renderer;
    p.dpi = dpi;
    p.device_height = p.frame.h + 2 * p.frame.oy;
    return p;
}

class EngineReadBack : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!test::have_ghostscript()) GTEST_SKIP() << "Ghostscript (gs) is not installed";
    }

    // Runs the document and reads its first page back.
    test::DotGrid render(const std::string& document, const PagePlacement& p,
                         std::vector<std::string> extra = {}) {
        const fs::path ps = dir.path() / "out.ps", pgm = dir.path() / "out.pgm";
        EXPECT_EQ(test_support::run_document(dir.path(), document, std::move(extra)).code, 0);
        EXPECT_TRUE(test::run_ghostscript(ps, pgm, p.dpi, p.frame.w + 2 * p.frame.ox, p.device_height));
        auto image = test::read_pgm(pgm.string());
        EXPECT_TRUE(image.has_value());
        return image ? test::read_dots(*image, p) : test::DotGrid{};
    }

    test_support::TempDir dir;
};

// Two raw areas: in segment 0 and, with section pair (7, 11), in segment 13. No page label (ppc empty).
constexpr const char* kRawAreas = R"(<?xml version="1.0"?>
<dotra version="1.67" ppc="">
  <page width="40mm" height="30mm">
    <pattern x="3mm" y="4mm" width="40td" height="25td" patx="1000" paty="2000"/>
    <pattern x="20mm" y="2mm" width="30td" height="10td" patseg="13" patsec="700" patx="123" paty="456"/>
  </page>
</dotra>
)";

// Area 1: columns from trunc(3 mm / step) = 10, lower-left row 13: top row 101 - 26 - 13.
const ExpectedCode kArea1{101 - 26 - 13, 10, 41, 26, 1000, 2000};
// Area 2: column 66, lower-left row 6; segment 13 starts at X = 13 * 8388608.
const ExpectedCode kArea2{101 - 11 - 6, 66, 31, 11, 13LL * 8388608 + 123, 456, 7, 11};

TEST_F(EngineReadBack, RawAreasWithEveryDotFont) {
    struct Case {
        int renderer, dpi;
    };
    for (const Case c : {Case{1, 600}, Case{1, 1200}, Case{2, 1200}, Case{3, 1200}}) {
        SCOPED_TRACE(::testing::Message() << "renderer " << c.renderer << " at " << c.dpi << " dpi");
        EnginePage page;
        page.renderer = c.renderer;
        const auto p = placement_of(page, c.dpi);
        const auto grid = render(kRawAreas, p, {"-d" + std::to_string(c.renderer)});
        EXPECT_EQ(grid.conflicts, 0);
        EXPECT_EQ(test::code_mismatches(grid, p, kArea1), 0u);
        EXPECT_EQ(test::code_mismatches(grid, p, kArea2), 0u);
        // Nothing else on the page: the two areas overlap in no cell.
        EXPECT_EQ(grid.cells.size(), 41u * 26u + 31u * 11u);
        // A pen on the second area reads its segment, its place and its sections.
        EXPECT_EQ(test::pen_position(grid, p, kArea2.row + 2, kArea2.col + 20),
                  (test::Position{kArea2.x0 + 20, kArea2.y0 + 2, 7, 11}));
    }
}

TEST_F(EngineReadBack, PrinterResolutionAndDotscale) {
    EnginePage page;
    page.dots.dpi = page.page_dpi = 600;  // 7 printer pixels per grid step
    auto p = placement_of(page, 600);
    auto grid = render(kRawAreas, p, {"--dpi", "600"});
    EXPECT_NEAR(grid.pitch_x, 7.0, 0.01);
    EXPECT_EQ(test::code_mismatches(grid, p, kArea1), 0u);
    EXPECT_EQ(test::code_mismatches(grid, p, kArea2), 0u);

    EnginePage scaled;
    scaled.dots.dotscale = 1.04;
    p = placement_of(scaled, 1200);
    grid = render(kRawAreas, p, {"--dotscale", "1.04"});
    EXPECT_NEAR(grid.pitch_x, 0.3 * 1.04 * 1200 / 25.4, 0.02);
    EXPECT_EQ(test::code_mismatches(grid, p, kArea1), 0u);
}

// A drawing area over the whole page 0.0.0.1 of the A4 template (origin X = 700, Y = 0), with crop
// marks and a bleed of 1 mm (3 grid steps), a cleared hole and a raw area inside the hole.
constexpr const char* kDrawingPage = R"(<?xml version="1.0"?>
<dotra version="1.67" ppc="">
  <page width="40mm" height="30mm" pageaddr="0.0.0.1">
    <drawingarea x="0" y="0" width="40mm" height="30mm"/>
    <clearpattern x="10mm" y="10mm" width="20td" height="10td"/>
    <pattern x="11mm" y="11mm" width="10td" height="4td" patx="900" paty="800"/>
  </page>
</dotra>
)";

TEST_F(EngineReadBack, DrawingAreaWithBleedClearedHoleAndArea) {
    EnginePage page;
    page.crop = true;
    page.bleed = 3 * kGridStep;
    const auto p = placement_of(page, 600);
    const auto grid = render(kDrawingPage, p, {"-c", "1mm"});
    // Buffer of 140 x 107 points; page cell (r, c) is buffer cell (r + 3, c + 3) and carries the code at
    // X = 700 + c, Y = r + 1. The bleed above the page would need Y < 0: those two rows stay blank.
    const int hole_top = 107 - 11 - 3 - 33, hole_left = 3 + 33;  // buffer cells of the cleared rectangle
    // Above, left of and below the hole the drawing area's code.
    EXPECT_EQ(test::code_mismatches(grid, p, {2, 0, 140, hole_top - 2, 697, 0, 0, 0, false}), 0u);
    EXPECT_EQ(test::code_mismatches(grid, p, {hole_top, 0, hole_left, 11, 697, hole_top - 2, 0, 0, false}),
              0u);
    EXPECT_EQ(test::code_mismatches(
                  grid, p, {hole_top + 11, 0, 140, 107 - hole_top - 11, 697, hole_top + 9, 0, 0, false}),
              0u);
    // The raw area with its border, inside the hole; the rest of the hole is empty.
    // trunc(11 mm / step) = 36, plus the 3 bleed points: column 39, lower-left row 39.
    const ExpectedCode raw{107 - 5 - 39, 39, 11, 5, 900, 800};
    EXPECT_EQ(test::code_mismatches(grid, p, raw), 0u);
    std::size_t in_hole = 0;
    for (int r = hole_top; r < hole_top + 11; ++r)
        for (int c = hole_left; c < hole_left + 21; ++c) {
            const auto [px, py] = p.predicted(r, c);
            const auto [gr, gc] = grid.nearest(px, py);
            in_hole += grid.at(gr, gc) != nullptr;
        }
    EXPECT_EQ(in_hole, 11u * 5u);
    EXPECT_EQ(test::dots_inside(grid, p, 2, 140), 0u);  // the two blank bleed rows
    // A pen anywhere on the page reads page 0.0.0.1's coordinates, also in the bleed.
    for (auto [r, c] : {std::pair{2, 0}, std::pair{40, 100}, std::pair{100, 133}})
        EXPECT_EQ(test::pen_position(grid, p, r, c), (test::Position{697 + c, r - 2, 0, 0})) << r << "," << c;
}

// The PDF of both writers read back as a pen reads the printed page: the same code in the same cells,
// for pages that only carry pattern and for pages with content under it, with every dot font and with
// crop marks and bleed.
TEST_F(EngineReadBack, DirectAndGhostscriptPdfCarryTheSameDots) {
    struct Case {
        const char* what;
        const char* document;
        std::vector<std::string> switches;
        EnginePage page;
        std::vector<ExpectedCode> areas;
    };
    EnginePage plain, three, crop;
    three.renderer = 3;
    crop.crop = true;
    crop.bleed = 3 * kGridStep;
    std::string with_content = kRawAreas;
    with_content.replace(with_content.find("  </page>"), 0,
                         "    <postscript data=\"0.95 setgray 20 20 60 40 rectfill\"/>\n");
    const Case cases[] = {
        {"pattern only", kRawAreas, {}, plain, {kArea1, kArea2}},
        {"content under the pattern", with_content.c_str(), {}, plain, {kArea1, kArea2}},
        {"three-dot font", with_content.c_str(), {"-d3"}, three, {kArea1, kArea2}},
        {"crop marks and bleed", kDrawingPage, {"-c", "1mm"}, crop, {{2, 0, 140, 58, 697, 0, 0, 0, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto p = placement_of(c.page, 600);
        // The PDF page is its media box: with crop marks the page, its margin and the marks, from the
        // lower-left corner of the margin.
        p.shift_pt = -(p.frame.ox - p.frame.margin);
        p.device_height = p.frame.h + 2 * p.frame.margin;
        const double device_width = p.frame.w + 2 * p.frame.margin;
        std::vector<test::DotGrid> grids;
        for (const char* writer : {"direct", "ghostscript"}) {
            SCOPED_TRACE(writer);
            const fs::path pdf = dir.path() / "out.pdf", pgm = dir.path() / "out.pgm";
            std::vector<std::string> args = {
                "-i", (dir.path() / "in.xml").string(), "-o", pdf.string(), "-q", "--pdfwriter", writer};
            args.insert(args.end(), c.switches.begin(), c.switches.end());
            std::ofstream(dir.path() / "in.xml") << c.document;
            ASSERT_EQ(test_support::run_dotra(args).code, 0);
            ASSERT_TRUE(test::run_ghostscript(pdf, pgm, p.dpi, device_width, p.device_height));
            auto image = test::read_pgm(pgm.string());
            ASSERT_TRUE(image.has_value());
            grids.push_back(test::read_dots(*image, p));
            EXPECT_EQ(grids.back().conflicts, 0);
            for (const ExpectedCode& area : c.areas)
                EXPECT_EQ(test::code_mismatches(grids.back(), p, area), 0u);
        }
        // Not a dot more or less in either.
        EXPECT_EQ(grids[0].cells.size(), grids[1].cells.size());
    }
}

TEST_F(EngineReadBack, CropMarksSitWhereTheyDoWithDots) {
    // A page without pattern: with no dots (renderer 0) the marks are drawn exactly as with dots.
    const char* document =
        "<?xml version=\"1.0\"?><dotra version=\"1.67\" ppc=\"\"><page width=\"40mm\" "
        "height=\"30mm\"/></dotra>\n";
    std::vector<test::GreyImage> images;
    for (const char* renderer : {"-d0", "-d1"}) {
        const fs::path ps = dir.path() / "out.ps", pgm = dir.path() / "out.pgm";
        ASSERT_EQ(test_support::run_document(dir.path(), document, {renderer, "-c", "1mm"}).code, 0);
        ASSERT_TRUE(test::run_ghostscript(ps, pgm, 100, 260, 230));
        auto image = test::read_pgm(pgm.string());
        ASSERT_TRUE(image.has_value());
        images.push_back(std::move(*image));
    }
    EXPECT_TRUE(images[0].pixels == images[1].pixels);
    EXPECT_TRUE(std::count(images[0].pixels.begin(), images[0].pixels.end(), 0) >
                100);  // the marks are there
}

TEST_F(EngineReadBack, BigAndSmallDotsFromTheLayoutImage) {
    // The second black-and-white pass reads temp1.pgm from the working directory.
    std::optional<test_support::WorkingDir> cwd(std::in_place, dir.path());
    {
        std::ofstream image("temp1.pgm", std::ios::binary);
        image << "P5\n# layout\n134 101\n255\n";
        for (int y = 0; y < 101; ++y)
            for (int x = 0; x < 134; ++x) image.put(static_cast<char>(x >= 60 && x < 80 ? 0 : 255));
    }
    EnginePage page;
    page.renderer = 5;
    const auto p = placement_of(page, 1200);
    const auto grid = render(kRawAreas, p, {"-pb+"});
    EXPECT_FALSE(fs::exists("temp1.pgm"));
    cwd.reset();
    EXPECT_EQ(test::code_mismatches(grid, p, kArea1), 0u);
    EXPECT_EQ(test::code_mismatches(grid, p, kArea2), 0u);
    // Every grid point carries a dot; big ones only where the picture is dark.
    EXPECT_EQ(test::dots_inside(grid, p, 101, 134), 101u * 134u);
    const double small = M_PI * std::pow(0.04 * 1200 / 25.4, 2), big = M_PI * std::pow(0.06 * 1200 / 25.4, 2);
    std::size_t bigs_outside = 0, bigs_inside = 0;
    for (const auto& [index, cell] : grid.cells) {
        if (cell.mass < (small + big) / 2) continue;
        const auto [c0x, c0y] = p.predicted(0, 60);
        const auto [c1x, c1y] = p.predicted(0, 79);
        (cell.x > c0x - grid.pitch_x / 2 && cell.x < c1x + grid.pitch_x / 2 ? bigs_inside : bigs_outside)++;
    }
    EXPECT_EQ(bigs_outside, 0u);
    EXPECT_GT(bigs_inside, 101u * 20u / 2);
}

}  // namespace
}  // namespace dotra
