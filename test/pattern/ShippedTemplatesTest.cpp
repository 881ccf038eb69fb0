// The template dictionary that installations ship (data/dotra.xml and its includes).
#include <gtest/gtest.h>

#include <filesystem>

#include "lib/Run.h"
#include "pattern/TemplateDictionary.h"
#include "test/support/Capture.h"

namespace dotra {
namespace {

class ShippedTemplatesTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dotra::Run run;
        const auto captured = test_support::capture_output([&] {
            shipped = load_template_dictionary(run, std::string(TALVO_SOURCE_DIR) + "/data/dotra.xml");
        });
        err = captured.err;
        out = captured.out;
    }
    static void TearDownTestSuite() { shipped.reset(); }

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
        for (std::size_t i = 1; i < buttons.size(); ++i) {
            EXPECT_GE(buttons[i].left - (buttons[i - 1].left + buttons[i - 1].width), kMargin) << p.name;
        }
        EXPECT_NE(find_group(t, "toolbar", 0), nullptr) << p.name;
        EXPECT_NE(find_pidget(t, 0x0101u, 0), nullptr) << p.name;
    }
    EXPECT_EQ(by_name("A4").width, 700);
    EXPECT_EQ(by_name("A4").height, 990);
}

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
    EXPECT_EQ(shipped->find_segment_template(224), nullptr);
    EXPECT_EQ(shipped->find_segment_template(2303), nullptr);
    EXPECT_EQ(conversion_query_line(*shipped, "12.0.0.0"), "Page 12.0.0.0 is on x=100663296 y=0\n");
    EXPECT_EQ(conversion_query_line(*shipped, "0,0"), "x=0 y=0 is on page 0.0.0.0\n");
}

TEST_F(ShippedTemplatesTest, AliasesPointAtTheirPidgets) {
    const PidgetAlias* send = shipped->find_pidget_alias("send");
    ASSERT_NE(send, nullptr);
    EXPECT_EQ(send->pidget.name, "ButtonSend");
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
                EXPECT_TRUE(k.label(0, key).has_value()) << page << " " << row << " " << key;
            }
        }
        EXPECT_NE(find_pidget(a4, ("KeyboardRow" + std::to_string(page + 1)).c_str(), 0), nullptr);
    }
    EXPECT_EQ(shipped->keyboard_layout(0, 1).label(0, 0), "q");
    EXPECT_EQ(shipped->keyboard_layout(0, 1).label(1, 0), "Q");
    EXPECT_EQ(shipped->keyboard_layout(0, 0).label(0, 13), "\x08");
    EXPECT_EQ(shipped->keyboard_layout(1, 1).label(0, 10), "\xfc");
    EXPECT_EQ(shipped->keyboard_layout(1, 1).label(2, 0), "@");
    EXPECT_EQ(shipped->keyboard_layout(1, 0).label(3, 11), "\xbf");
    EXPECT_EQ(shipped->keyboard_layout(2, 0).key_count, 0);
}

TEST_F(ShippedTemplatesTest, EveryToolbarButtonHasAGraphicWhoseFileExists) {
    const auto& graphics = shipped->pidget_graphics();
    ASSERT_FALSE(graphics.empty());
    for (const PidgetGraphic& g : graphics) {
        EXPECT_TRUE(std::filesystem::is_regular_file(g.file)) << g.file;
        EXPECT_GT(g.width, 0) << g.name;
        EXPECT_GT(g.height, 0) << g.name;
    }
    for (const Pidget& p : find_group(by_name("A4"), "toolbar", 0)->pidgets) {
        bool found = false;
        for (const PidgetGraphic& g : graphics) found = found || p.name.find(g.name) != std::string::npos;
        EXPECT_TRUE(found) << p.name;
    }
}

}  // namespace
}  // namespace dotra
