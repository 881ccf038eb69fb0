// Printed controls as a pen sees them: pages rendered by Ghostscript at 600 dpi and read back dot by
// dot. A pidget decodes to its home page wherever it is printed; a setting to its place in segment 0; a
// dotcode strip to exactly its bytes, also after damage within its parity.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ReadBack.h"
#include "lib/Run.h"
#include "pattern/code/DotcodeMessage.h"
#include "pattern/code/Grid.h"
#include "pattern/read/DotcodeDecoder.h"
#include "test/support/EngineRun.h"
#include "test/support/TempDir.h"

namespace dotra {
namespace {

namespace fs = std::filesystem;
using test::ExpectedCode;
using test::PagePlacement;

constexpr long long kSegment1 = 8388608;  // X of segment 1

// Runs the body on one page of width x height mm and reads the page back at 600 dpi.
class ControlsReadBack : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!test::have_ghostscript()) GTEST_SKIP() << "Ghostscript (gs) is not installed";
    }

    test::DotGrid render(double width_mm, double height_mm, const std::string& body) {
        placement.frame.w = width_mm * kPointsPerMm;
        placement.frame.h = height_mm * kPointsPerMm;
        placement.geometry = resolve_dot_geometry({});
        placement.rows = to_grid_steps(placement.frame.h) + 1;
        placement.dpi = 600;
        placement.device_height = placement.frame.h;
        const std::string page = "<page width=\"" + std::to_string(width_mm) + "mm\" height=\"" +
                                 std::to_string(height_mm) + "mm\" ppc=\"\">" + body + "</page>\n";
        const auto run = test_support::run_document(dir.path(), test_support::dotra_document(page));
        EXPECT_EQ(run.code, 0) << run.err;
        const fs::path pgm = dir.path() / "page.pgm";
        EXPECT_TRUE(test::run_ghostscript(dir.path() / "out.ps", pgm, placement.dpi, placement.frame.w,
                                          placement.frame.h));
        const auto image = test::read_pgm(pgm.string());
        EXPECT_TRUE(image.has_value());
        return image ? test::read_dots(*image, placement) : test::DotGrid{};
    }

    // The letters read at the buffer cells of a rectangle, top to bottom (blank where no dot was read).
    std::vector<std::string> letters(const test::DotGrid& grid, int row, int col, int rows, int cols) const {
        std::vector<std::string> out(static_cast<std::size_t>(rows),
                                     std::string(static_cast<std::size_t>(cols), ' '));
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c) {
                const auto [px, py] = placement.predicted(row + r, col + c);
                const auto [gr, gc] = grid.nearest(px, py);
                if (const test::Cell* cell = grid.at(gr, gc)) out[r][c] = cell->letter;
            }
        return out;
    }

    test_support::TempDir dir;
    PagePlacement placement;
};

TEST_F(ControlsReadBack, PidgetReadsItsHomePage) {
    // ButtonSend of page 1.0.0.0 (90 x 50 steps at 20, 689) with its margin of 24 steps, at 10 mm, 10 mm
    // of a 100 x 80 mm page (267 rows): 139 x 99 cells from column 33, row 267 - 99 - 33.
    const auto grid =
        render(100, 80, R"(<pidget name="ButtonSend" pageaddr="1.0.0.0" x="10mm" y="10mm" graphics="no"/>)");
    const ExpectedCode code{135, 33, 139, 99, kSegment1 + 20 - 24, 689 - 24};
    EXPECT_EQ(test::code_mismatches(grid, placement, code), 0u);
    EXPECT_EQ(grid.cells.size(), 139u * 99u);
    for (auto [r, c] : {std::pair{1, 1}, std::pair{24, 24}, std::pair{50, 70}, std::pair{92, 132}})
        EXPECT_EQ(test::pen_position(grid, placement, code.row + r, code.col + c),
                  (test::Position{code.x0 + c, code.y0 + r, 0, 0}))
            << r << "," << c;
}

TEST_F(ControlsReadBack, EveryPidgetOfAGroupReadsItsHomePage) {
    // The toolbar of 1.0.0.0 (668 x 58 steps at 16, 685) at 5 mm, 5 mm of a 210 x 60 mm page.
    const auto grid =
        render(210, 60, R"(<pidgetgroup name="toolbar" pageaddr="1.0.0.0" x="5mm" y="5mm" graphics="no"/>)");
    const int rows = placement.rows;  // 201
    const ExpectedCode code{rows - 59 - 16, 16, 669, 59, kSegment1 + 16, 685};
    EXPECT_EQ(test::code_mismatches(grid, placement, code), 0u);
    // The middle of each button: home coordinates inside its rectangle.
    for (int left : {20, 134, 248, 362, 476, 590}) {
        const int c = left + 45 - 16, r = 689 + 25 - 685;
        const auto at = test::pen_position(grid, placement, code.row + r, code.col + c);
        ASSERT_TRUE(at.has_value()) << left;
        EXPECT_EQ(*at, (test::Position{kSegment1 + left + 45, 689 + 25, 0, 0}));
    }
}

TEST_F(ControlsReadBack, SettingsReadTheirPlaceInSegmentZero) {
    const auto grid =
        render(100, 80, R"(<settingpidget x="5mm" y="5mm" settingid="2082" shelf="3" size="1" graphics="no"/>
      <colorpidget x="40mm" y="5mm" rgbval="ff8000" size="0" graphics="no"/>
      <linepidget x="70mm" y="40mm" width="12" size="2" graphics="no"/>)");
    struct Setting {
        double x_mm, y_mm;
        int cells;
        long long patx, paty;
    };
    for (const Setting s : {Setting{5, 5, 76, 8192 + 2 * 254 + 32 + 62, 3 * 8192 + 127 + 32 + 27},
                            Setting{40, 5, 63, 1020 * 8192 + 32, 8192 + 32 + 33},
                            Setting{70, 40, 86, 12 * 254 + 32 + 137, 2 * 8192 + 32 + 22}}) {
        const int col = to_grid_steps(s.x_mm * kPointsPerMm);
        const int row = placement.rows - s.cells - to_grid_steps(s.y_mm * kPointsPerMm);
        EXPECT_EQ(test::code_mismatches(grid, placement, {row, col, s.cells, s.cells, s.patx, s.paty}), 0u)
            << s.x_mm;
        EXPECT_EQ(test::pen_position(grid, placement, row + 20, col + 30),
                  (test::Position{s.patx + 30, s.paty + 20, 0, 0}));
    }
}

TEST_F(ControlsReadBack, DotcodeStripsDecodeToTheirBytes) {
    struct Strip {
        DotcodeEncoding encoding;
        bool vertical;
        double x_mm, y_mm;
        std::vector<std::uint8_t> data;
    };
    std::vector<std::uint8_t> longer(60);
    for (std::size_t i = 0; i < longer.size(); ++i) longer[i] = static_cast<std::uint8_t>(i * 29 + 3);
    const std::vector<Strip> strips = {
        {DotcodeEncoding::raw, false, 5, 120, {'r', 'a', 'w'}},
        {DotcodeEncoding::ecc5, false, 5, 100, {0, 1, 2, 3, 0xff}},
        {DotcodeEncoding::ecc10, false, 5, 80, {'e', 'c', 'c', '1', '0'}},
        {DotcodeEncoding::ecc15, false, 5, 60, longer},
        {DotcodeEncoding::raw, true, 130, 5, {0x41}},
        {DotcodeEncoding::ecc5, true, 145, 5, {'v', 'e', 'r', 't'}},
        {DotcodeEncoding::ecc10, true, 160, 5, {0x80, 0x7f}},
        {DotcodeEncoding::ecc15, true, 175, 5, {'f', 'i', 'f', 't', 'e', 'e', 'n'}},
    };
    std::string body;
    for (std::size_t i = 0; i < strips.size(); ++i) {
        const Strip& s = strips[i];
        std::string hex = "0x";
        for (auto b : s.data) {
            char pair[3];
            std::snprintf(pair, sizeof pair, "%02x", b);
            hex += pair;
        }
        body += "<dotcode x=\"" + std::to_string(s.x_mm) + "mm\" y=\"" + std::to_string(s.y_mm) +
                "mm\" data=\"" + hex + "\" msgtype=\"" + std::to_string(10 + i) + "\" encoding=\"" +
                dotcode_encoding_name(s.encoding) + (s.vertical ? "\" orientation=\"vertical\"/>" : "\"/>");
    }
    const auto grid = render(210, 150, body);
    for (std::size_t i = 0; i < strips.size(); ++i) {
        const Strip& s = strips[i];
        SCOPED_TRACE(::testing::Message()
                     << dotcode_encoding_name(s.encoding) << (s.vertical ? " vertical" : ""));
        const long long length = 20 + dotcode_digit_count(static_cast<long long>(s.data.size()), s.encoding);
        const int along = static_cast<int>(length), across = 33;
        const int page_rows = s.vertical ? along : across, page_cols = s.vertical ? across : along;
        const int col = to_grid_steps(s.x_mm * kPointsPerMm);
        const int row = placement.rows - to_grid_steps(s.y_mm * kPointsPerMm) - page_rows;
        auto rows = letters(grid, row, col, page_rows, page_cols);
        const auto reading = read_dotcode(rows);
        ASSERT_TRUE(reading.ok()) << dotcode_read_status_name(reading.status);
        EXPECT_EQ(reading.data, s.data);
        EXPECT_EQ(reading.msgtype, 10 + i);
        EXPECT_EQ(reading.encoding, s.encoding);
        EXPECT_EQ(reading.vertical, s.vertical);
        EXPECT_EQ(reading.correction.errors + reading.correction.erasures, 0);
        if (s.encoding == DotcodeEncoding::raw) continue;
        // Unread columns of 5e symbols, from the first digit on: restored; 10e + 1 symbols: reported.
        const int level = dotcode_level(s.encoding);
        auto blank = [&](std::vector<std::string> cells, int count) {
            for (int k = 10; k < 10 + count; ++k) {
                if (s.vertical)
                    cells[static_cast<std::size_t>(k)].assign(static_cast<std::size_t>(across), ' ');
                else
                    for (auto& line : cells) line[static_cast<std::size_t>(k)] = ' ';
            }
            return cells;
        };
        const auto damaged = read_dotcode(blank(rows, 10 * level));
        ASSERT_TRUE(damaged.ok()) << dotcode_read_status_name(damaged.status);
        EXPECT_EQ(damaged.data, s.data);
        EXPECT_EQ(damaged.correction.erasures, 5 * level);
        EXPECT_EQ(read_dotcode(blank(rows, 2 * (10 * level + 1))).status, DotcodeReadStatus::too_damaged);
    }
}

// The notebook's first page carries its title in a strip; the lines of its marker reach into the strip's
// top rows, where they hide a few dots.
TEST_F(ControlsReadBack, NotebookTitleStrip) {
    placement.frame.w = 210 * kPointsPerMm;
    placement.frame.h = 297 * kPointsPerMm;
    placement.geometry = resolve_dot_geometry({});
    placement.rows = 991;
    placement.dpi = 600;
    placement.device_height = placement.frame.h;
    const fs::path ps = dir.path() / "notebook.ps", pam = dir.path() / "page1.pam";
    ASSERT_EQ(test_support::run_example("notebook.xml", ps).code, 0);
    ASSERT_TRUE(
        test::run_ghostscript(ps, pam, placement.dpi, placement.frame.w, placement.frame.h, 1, "pamcmyk32"));
    const auto image = test::read_pam_black(pam.string());
    ASSERT_TRUE(image.has_value());
    const auto grid = test::read_dots(*image, placement);
    // 8 bytes with ecc10: 83 columns at 20 mm, 14 mm (column 66, bottom row 46).
    const auto reading = read_dotcode(letters(grid, 991 - 46 - 33, 66, 33, 83));
    ASSERT_TRUE(reading.ok()) << dotcode_read_status_name(reading.status);
    EXPECT_EQ(std::string(reading.data.begin(), reading.data.end()), "Notebook");
    EXPECT_EQ(reading.msgtype, 1);
}

}  // namespace
}  // namespace dotra
