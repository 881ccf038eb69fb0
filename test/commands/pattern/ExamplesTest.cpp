// The bundled examples run through the engine, and a pen can read the notebook.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ReadBack.h"
#include "lib/Run.h"
#include "lib/dotra.h"
#include "test/support/EngineRun.h"
#include "test/support/TempDir.h"

namespace dotra {
namespace {

namespace fs = std::filesystem;

int run_example(const std::string& name, const fs::path& ps, const std::vector<std::string>& extra = {}) {
    return test_support::run_example(name, ps, extra).code;
}

using test_support::read_file;

TEST(Examples, RunThroughTheEngine) {
    struct Case {
        const char* file;
        int pages;
    };
    for (const Case c : {Case{"raw-pattern.xml", 1}, Case{"notebook.xml", 3}, Case{"cropmarks.xml", 1},
                         Case{"controls.xml", 2}, Case{"pictures.xml", 1}}) {
        test_support::TempDir dir;
        const fs::path ps = dir.path() / "out.ps";
        ASSERT_EQ(run_example(c.file, ps), 0) << c.file;
        const std::string text = read_file(ps);
        EXPECT_NE(text.find("%%Pages: " + std::to_string(c.pages) + "\n"), std::string::npos) << c.file;
        EXPECT_NE(text.find("% Talvo Pattern Begin\n"), std::string::npos) << c.file;
    }
}

TEST(Examples, PenReadsTheSecondNotebookPage) {
    if (!test::have_ghostscript()) GTEST_SKIP() << "Ghostscript (gs) is not installed";
    test_support::TempDir dir;
    const fs::path ps = dir.path() / "notebook.ps", pgm = dir.path() / "page2.pam";
    ASSERT_EQ(run_example("notebook.xml", ps), 0);
    const test::PagePlacement p = test::a4_placement();
    // The ruled lines are cyan; the pen's camera sees the black plate only.
    const auto black = test::read_black_plate(ps, pgm, p, 2);
    ASSERT_TRUE(black.has_value());
    const auto& grid = *black;
    // Page 0.0.0.1 of the A4 template starts at X = 700; its writing window is 700 x 665 steps, rows 0
    // to 665 of the page's code, of which row 0 lies just above the sheet (a drawing area's buffer row r
    // carries code row r + 1): the page shows the 701 x 665 dots of code rows 1 to 665. The outermost
    // dots lie on the edges of the sheet, where the paper cuts what points outwards: not checked.
    EXPECT_EQ(test::code_mismatches(grid, p, {1, 1, 699, 663, 701, 2, 0, 0, false}), 0u);
    // Nothing below the window but the page label.
    // Where the pen is, as it computes it: page 0.0.0.1 starts at X = 700.
    for (auto [r, c] : {std::pair{1, 1}, std::pair{360, 350}, std::pair{658, 694}})
        EXPECT_EQ(test::pen_position(grid, p, r, c), (test::Position{700 + c, 1 + r, 0, 0})) << r << "," << c;
    const std::size_t dots = test::dots_inside(grid, p, 991, 701);
    EXPECT_GE(dots, 701u * 665u - 665u);
    EXPECT_LT(dots, 701u * 665u + 100u);
}

// Under k2cmy the pictures put no black ink: the pen reads the code over the photo, over the PDF page
// and beside them as on a page without pictures.
TEST(Examples, PenReadsThePatternOverThePictures) {
    if (!test::have_ghostscript()) GTEST_SKIP() << "Ghostscript (gs) is not installed";
    test_support::TempDir dir;
    const fs::path ps = dir.path() / "pictures.ps", pam = dir.path() / "pictures.pam";
    ASSERT_EQ(run_example("pictures.xml", ps, {"-pk2cmy"}), 0);
    const test::PagePlacement p = test::a4_placement();
    const auto black = test::read_black_plate(ps, pam, p, 1);
    ASSERT_TRUE(black.has_value());
    // Page 0.0.1.0 starts at X = 1400. Cells (row, column): over the upper photo, over the PDF page,
    // over the turned photo, and beside the pictures.
    for (auto [r, c] : {std::pair{200, 500}, std::pair{300, 350}, std::pair{470, 520}, std::pair{140, 660}})
        EXPECT_EQ(test::pen_position(*black, p, r, c), (test::Position{1400 + c, 1 + r, 0, 0}))
            << r << "," << c;
}

}  // namespace
}  // namespace dotra
