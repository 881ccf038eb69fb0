// The template dictionary that installations ship (data/dotra.xml and its includes).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>

#include "lib/Run.h"
#include "pattern/TemplateDictionary.h"
#include "pattern/code/Grid.h"
#include "test/support/Capture.h"
#include "test/support/EngineRun.h"
#include "test/support/TempDir.h"

namespace dotra {
namespace {

// Loads the shipped dictionary once for the whole suite and keeps it in static members, together
// with whatever the load printed. The tests only read it, so they do not depend on each other's
// order. Loading per test would repeat the parsing of the same XML files.
class ShippedTemplatesTest : public ::testing::Test {
  protected:
    // The Run object ends with this function while the dictionary lives on in shipped, so the
    // tests rely on the dictionary being usable without the run that loaded it.
    static void SetUpTestSuite() {
        dotra::Run run;
        // Output is captured here because the load happens before the first test body;
        // LoadsWithoutAnyMessage examines the two strings afterwards.
        const auto captured = test_support::capture_output([&] {
            shipped = load_template_dictionary(run, std::string(TALVO_SOURCE_DIR) + "/data/dotra.xml");
        });
        err = captured.err;
        out = captured.out;
    }
    // Frees the dictionary while the test program is still running instead of leaving it to the
    // destruction of static objects at exit.
    static void TearDownTestSuite() { shipped.reset(); }

    // Scans the records in number order and returns the first defined one with this name. The
    // reference points into the shared dictionary. A missing name throws, which GoogleTest reports
    // as a failure of the calling test, since a reference cannot express "not found".
    static const PageTemplate& by_name(const std::string& name) {
        for (int i = 0; i < kTemplateCount; ++i) {
            if (shipped->template_record(i).defined && shipped->template_record(i).name == name) {
                return shipped->template_record(i);
            }
        }
        throw std::runtime_error("no template " + name);
    }

    static inline std::shared_ptr<TemplateDictionary> shipped;
    static inline std::string err, out;
};

TEST_F(ShippedTemplatesTest, LoadsWithoutAnyMessage) {
    ASSERT_NE(shipped, nullptr);
    EXPECT_EQ(err, "");
    EXPECT_EQ(out, "");
}

TEST_F(ShippedTemplatesTest, PaperSizesInDotsOfThreeTenthsMillimetre) {
    struct Paper {
        const char* name;
        double width_mm, height_mm;
    };
    const Paper papers[] = {{"A4", 210, 297}, {"A5", 148, 210},         {"A3", 297, 420},
                            {"A6", 105, 148}, {"Letter", 215.9, 279.4}, {"Legal", 215.9, 355.6}};
    for (const Paper& p : papers) {
        constexpr int kMargin = 24;
        const PageTemplate& t = by_name(p.name);
        // The size is cut to whole dots, so a template is not wider than its paper: A5 gives 148 /
        // 0.3 = 493.33, hence 493. The 1e-6 protects exact quotients such as 210 / 0.3 = 700 from
        // being cut to 699 when the floating-point result falls just short.
        EXPECT_EQ(t.width, static_cast<int>(p.width_mm / 0.3 + 1e-6)) << p.name;
        EXPECT_EQ(t.height, static_cast<int>(p.height_mm / 0.3 + 1e-6)) << p.name;
        EXPECT_GT(t.pages, 0) << p.name;
        // The writing area and every pidget lie on the page; pidgets lie inside their group, and
        // with the 24-dot pattern margin of a single pidget they stay below the writing area and
        // above the next shelf, so drawing areas never carry pidget pattern.
        EXPECT_LE(t.window_left + t.window_width, t.width) << p.name;
        EXPECT_LE(t.window_top + t.window_height, t.height) << p.name;
        for (const PidgetGroup& g : t.groups) {
            EXPECT_LE(g.left + g.width, t.width) << p.name << " " << g.name;
            EXPECT_LE(g.top + g.height, t.height) << p.name << " " << g.name;
            for (const Pidget& pd : g.pidgets) {
                EXPECT_GE(pd.left, g.left) << pd.name;
                EXPECT_GE(pd.top, g.top) << pd.name;
                EXPECT_LE(pd.left + pd.width, g.left + g.width) << p.name << " " << pd.name;
                EXPECT_LE(pd.top + pd.height, g.top + g.height) << p.name << " " << pd.name;
                EXPECT_GE(pd.top - kMargin, t.window_top + t.window_height) << p.name << " " << pd.name;
                EXPECT_LE(pd.top + pd.height + kMargin, t.height) << p.name << " " << pd.name;
            }
        }
        // Buttons placed one by one: a button's margin never reaches the next button.
        const auto& buttons = find_group(t, "toolbar", 0)->pidgets;
        // Starts at 1 because each button is compared with its left neighbour. The check therefore
        // expects the buttons to stand in the dictionary from left to right; a button listed out
        // of order gives a negative gap and fails.
        for (std::size_t i = 1; i < buttons.size(); ++i) {
            EXPECT_GE(buttons[i].left - (buttons[i - 1].left + buttons[i - 1].width), kMargin) << p.name;
        }
        EXPECT_NE(find_group(t, "toolbar", 0), nullptr) << p.name;
        EXPECT_NE(find_pidget(t, 0x0101u, 0), nullptr) << p.name;
    }
    EXPECT_EQ(by_name("A4").width, 700);
    EXPECT_EQ(by_name("A4").height, 990);
}

// With 48 segments to a row, 96, 144 and 192 are the first segments of rows 2, 3 and 4. The other
// numbers probe inside a row: 170 = 3 * 48 + 26 and 208 = 4 * 48 + 16 already have a different
// template from the start of their row.
TEST_F(ShippedTemplatesTest, SegmentsFromSegmentElementsAndRows) {
    EXPECT_EQ(shipped->find_segment_template(0)->name, "A4");
    EXPECT_EQ(shipped->find_segment_template(4)->name, "Letter");
    EXPECT_EQ(shipped->find_segment_template(12)->name, "A4");
    EXPECT_EQ(shipped->find_segment_template(49)->name, "A4");
    EXPECT_EQ(shipped->find_segment_template(96)->name, "Letter");
    EXPECT_EQ(shipped->find_segment_template(144)->name, "A5");
    EXPECT_EQ(shipped->find_segment_template(170)->name, "A6");
    EXPECT_EQ(shipped->find_segment_template(192)->name, "A3");
    EXPECT_EQ(shipped->find_segment_template(208)->name, "Legal");
    // Segments without a template give a null pointer here, with no abort; 224 = 4 * 48 + 32 shows
    // that a row may be filled only in part.
    EXPECT_EQ(shipped->find_segment_template(224), nullptr);
    EXPECT_EQ(shipped->find_segment_template(2303), nullptr);
    // The separator decides the direction of the query: four numbers with dots are an address to
    // place, two numbers with a comma are a point to look up.
    EXPECT_EQ(conversion_query_line(*shipped, "12.0.0.0"), "Page 12.0.0.0 is on x=100663296 y=0\n");
    EXPECT_EQ(conversion_query_line(*shipped, "0,0"), "x=0 y=0 is on page 0.0.0.0\n");
}

TEST_F(ShippedTemplatesTest, AliasesPointAtTheirPidgets) {
    const PidgetAlias* send = shipped->find_pidget_alias("send");
    ASSERT_NE(send, nullptr);
    EXPECT_EQ(send->pidget.name, "ButtonSend");
    // The alias keeps its page as address text, not as parsed numbers.
    EXPECT_EQ(send->page_address, "1.0.0.0");
    ASSERT_NE(shipped->find_pidget_alias("help"), nullptr);
    EXPECT_EQ(shipped->find_pidget_alias("help")->pidget.name, "ButtonHelp");
    const PidgetGroupAlias* keyboard = shipped->find_group_alias("keyboard");
    ASSERT_NE(keyboard, nullptr);
    EXPECT_EQ(keyboard->group.pidgets.size(), 5u);
    EXPECT_NE(shipped->find_group_alias("letter-toolbar"), nullptr);
}

TEST_F(ShippedTemplatesTest, KeyboardRowsHaveLayoutsOnPagesZeroAndOne) {
    const PageTemplate& a4 = by_name("A4");
    for (int page = 0; page < 2; ++page) {
        for (int row = 0; row < 5; ++row) {
            const KeyboardLayout& k = shipped->keyboard_layout(page, row);
            EXPECT_GT(k.key_count, 9) << page << " " << row;
            for (int key = 0; key < k.key_count; ++key) {
                // Labels are addressed as (level, key). Only level 0 is required for each key; the
                // higher levels may leave a label absent.
                EXPECT_TRUE(k.label(0, key).has_value()) << page << " " << row << " " << key;
            }
        }
        // Layout pages count from 0 but the pidget names count from 1, so page 0 belongs to
        // KeyboardRow1.
        EXPECT_NE(find_pidget(a4, ("KeyboardRow" + std::to_string(page + 1)).c_str(), 0), nullptr);
    }
    EXPECT_EQ(shipped->keyboard_layout(0, 1).label(0, 0), "q");
    EXPECT_EQ(shipped->keyboard_layout(0, 1).label(1, 0), "Q");
    // Key 13 of the top row carries the backspace control character as its label, so a label need
    // not be printable.
    EXPECT_EQ(shipped->keyboard_layout(0, 0).label(0, 13), "\x08");
    // Labels are single bytes: a letter outside ASCII is one byte such as 0xfc and not a UTF-8
    // sequence.
    EXPECT_EQ(shipped->keyboard_layout(1, 1).label(0, 10), "\xfc");
    EXPECT_EQ(shipped->keyboard_layout(1, 1).label(2, 0), "@");
    EXPECT_EQ(shipped->keyboard_layout(1, 0).label(3, 11), "\xbf");
    // A layout that no property has filled is still returned, with zero keys, so callers can test
    // key_count instead of a pointer.
    EXPECT_EQ(shipped->keyboard_layout(2, 0).key_count, 0);
}

TEST_F(ShippedTemplatesTest, EveryToolbarButtonHasAGraphicWhoseFileExists) {
    const auto& graphics = shipped->pidget_graphics();
    // Without this check an empty list would let the loop below pass without testing anything.
    ASSERT_FALSE(graphics.empty());
    for (const PidgetGraphic& g : graphics) {
        EXPECT_TRUE(std::filesystem::is_regular_file(g.file)) << g.file;
        EXPECT_GT(g.width, 0) << g.name;
        EXPECT_GT(g.height, 0) << g.name;
    }
    for (const Pidget& p : find_group(by_name("A4"), "toolbar", 0)->pidgets) {
        bool found = false;
        // The graphic's name has to occur inside the pidget's name, not the other way round: a
        // graphic called Send serves a pidget called ButtonSend.
        for (const PidgetGraphic& g : graphics) found = found || p.name.find(g.name) != std::string::npos;
        EXPECT_TRUE(found) << p.name;
    }
}

// Every drawing area of the shipped examples lies inside its template's writing window (the continuous
// window), so it never prints the pattern of the template's pidgets (toolbar, keyboard).
TEST_F(ShippedTemplatesTest, ExampleDrawingAreasStayInTheirWindows) {
    test_support::TempDir dir;
    int areas = 0;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::string(TALVO_SOURCE_DIR) + "/examples")) {
        if (entry.path().extension() != ".xml") continue;
        const std::string name = entry.path().filename().string();
        const auto r = test_support::run_example(name, dir.path() / "out.ps", {"-!", "-d0"});
        ASSERT_EQ(r.code, 0) << name << r.err;
        std::istringstream log(r.out);
        std::string line;
        // Declared per example, so a page height cannot carry over from one file to the next.
        // Within a log, the page line has to come before the drawing areas that use its height.
        double page_height = 0;
        while (std::getline(log, line)) {
            // On a line of blanks find_first_not_of returns npos, and erasing npos characters
            // simply empties the line.
            line.erase(0, line.find_first_not_of(' '));  // the log indents by element depth
            double w = 0, h = 0, x = 0, y = 0;
            int number = 0, width = 0, height = 0;
            // The width 63 in the scan format below leaves one byte of this buffer for the
            // terminating NUL; the two sizes must change together.
            char address[64] = {};
            if (std::sscanf(line.c_str(), "- Generating new page %d. Bounding box %lf,%lf", &number, &w,
                            &h) == 3)
                page_height = h;
            if (std::sscanf(line.c_str(), "- Drawingarea @ %63s x=%lf y=%lf width=%d height=%d", address, &x,
                            &y, &width, &height) != 5)
                continue;
            ++areas;
            const auto a = parse_page_address(address);
            ASSERT_TRUE(a) << name << ": " << line;
            const PageTemplate& t = shipped->segment_template(a->segment);
            // Rows counted from the top of the page, as the drawing area's pattern rows are.
            const int rows = to_grid_steps(page_height) + 1;
            // y is measured from the bottom of the page and the window from its top, hence the
            // subtraction. With 991 rows, an area 100 rows high that starts 200 steps up has its
            // top at row 991 - 100 - 200 = 691.
            const int top = rows - height - to_grid_steps(y), left = to_grid_steps(x);
            SCOPED_TRACE(name + ": " + line);
            EXPECT_GE(left, 0);
            EXPECT_GE(top, 0);
            EXPECT_LE(left + width, t.window_width);
            EXPECT_LE(top + height, t.window_height);
        }
    }
    // Guards the log parsing itself: if the wording of the log changed, no line would match and
    // the loop would pass without having checked an area.
    EXPECT_GT(areas, 0);
}

}  // namespace
}  // namespace dotra
