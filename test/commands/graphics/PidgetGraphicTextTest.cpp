// The text of the built-in pidget graphics: frames, graphic calls and keyboard rows.
#include <gtest/gtest.h>

#include <vector>

#include "commands/graphics/PidgetGraphicText.h"

namespace dotra {
namespace {

using Labels = std::vector<std::optional<std::string>>;

int count(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// A row of keys from the four level rows.
KeyRowLabels row_of(const Labels& labels, int keys) { return {keys, labels}; }

constexpr PidgetBox kBox{.x = 100, .y = 200, .width = 160, .height = 32, .height_steps = 40};

TEST(PidgetGraphicText, CasePair) {
    using S = std::optional<std::string>;
    EXPECT_TRUE(case_pair(std::nullopt, std::nullopt));
    EXPECT_FALSE(case_pair(S("A"), std::nullopt));
    EXPECT_FALSE(case_pair(std::nullopt, S("a")));
    EXPECT_TRUE(case_pair(S("1"), S("1")));
    EXPECT_TRUE(case_pair(S("Q"), S("q")));
    EXPECT_TRUE(case_pair(S("\xC4"), S("\xE4")));
    EXPECT_TRUE(case_pair(S("\xC5"), S("\xE5")));
    EXPECT_TRUE(case_pair(S("\xD6"), S("\xF6")));
    EXPECT_TRUE(case_pair(S("\xDC"), S("\xFC")));  // 32 apart like the ASCII letters
    EXPECT_FALSE(case_pair(S("\xC4"), S("\xF6")));
    EXPECT_FALSE(case_pair(S("!"), S("1")));
    EXPECT_TRUE(case_pair(S("AB"), S("a")));  // the walk ends with the shorter string
    EXPECT_FALSE(case_pair(S("Ab"), S("ab")));
}

TEST(PidgetGraphicText, FramesAndCalls) {
    EXPECT_EQ(
        rounded_frame(1, 2, 10, 20, 3, 0.5),
        "newpath 1.000 5.000 mt 0.500 setlinewidth 1.000 22.000 11.000 22.000 3.000 arcto pop4 11.000 "
        "22.000 11.000 2.000 3.000 arcto pop4 11.000 2.000 1.000 2.000 3.000 arcto pop4 1.000 2.000 1.000 "
        "22.000 3.000 arcto pop4 stroke\n");
    EXPECT_EQ(
        selection_frame({.x = 10, .y = 20, .width = 11.338582677165356 * 2, .height = 11.338582677165356}),
        "save 10.000 20.000 tr 2.000 1.000 scale selbox restore\n");
    // The graphic's point (5, 6) lands on the corner; its 50 x 20 box is stretched to 100 x 10.
    EXPECT_EQ(graphic_call("okgfx", 5, 6, 50, 20, {.x = 30, .y = 40, .width = 100, .height = 10}),
              "save -10.000 -3.000 tr 2.000 0.500 scale 15.000 80.000 tr okgfx restore\n");
    // A graphic without width or height, or a box without size: no division by zero, the graphic unscaled.
    const std::string flat = graphic_call("g", 0, 0, 0, 0, {.x = 3, .y = 4, .width = 10, .height = 10});
    EXPECT_EQ(flat, "save -0.000 -0.000 tr 1.000 1.000 scale 3.000 4.000 tr g restore\n");
    EXPECT_EQ(graphic_call("g", 1, 1, 10, 10, {.x = 3, .y = 4}),
              "save -1.000 -1.000 tr 1.000 1.000 scale 3.000 4.000 tr g restore\n");
}

TEST(PidgetGraphicText, LabelEscapes) {
    EXPECT_EQ(key_label("a(b)c", 1, 2, 4), "/Helvetica ffi 4.000 fsc fst\n1.000 2.000 mt (a\\(b\\)c) show\n");
    EXPECT_EQ(key_label("x\\y", 1, 2, 4), "/Helvetica ffi 4.000 fsc fst\n1.000 2.000 mt (x\\\\y) show\n");
    EXPECT_EQ(key_label("Alt\r\nGr\\nX", 1, 10, 4),
              "/Helvetica ffi 4.000 fsc fst\n1.000 10.000 mt (Alt) show\n1.000 6.000 mt (Gr) show\n"
              "1.000 2.000 mt (X) show\n");
    EXPECT_EQ(key_label("end\\", 0, 0, 1), "/Helvetica ffi 1.000 fsc fst\n0.000 0.000 mt (end\\\\) show\n");
}

TEST(PidgetGraphicText, KeySymbols) {
    const auto back = key_symbol("\x08", 36, 52, 2);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->substr(0, back->find('\n') + 1),
              "save -72.000 -52.000 tr 2.000 2.000 scale 18.000 26.000 tr\n");
    EXPECT_TRUE(back->ends_with("cleartomark end end pagesave restore\nrestore\n"));
    EXPECT_TRUE(key_symbol("\x01", 0, 0, 1).has_value());
    EXPECT_TRUE(key_symbol("\x05", 0, 0, 1).has_value());
    EXPECT_FALSE(key_symbol("\x02", 0, 0, 1).has_value());
    EXPECT_FALSE(key_symbol("\x08\x08", 0, 0, 1).has_value());
    EXPECT_FALSE(key_symbol("\x08", 0, 0, 0).has_value());
}

TEST(PidgetGraphicText, RowNumbers) {
    EXPECT_EQ(keyboard_row_number("KeyboardRow3"), 3);
    EXPECT_EQ(keyboard_row_number("KeyboardRow12xyz"), 12);
    EXPECT_EQ(keyboard_row_number("KeyboardRow"), 1);
    EXPECT_EQ(keyboard_row_number("MyKeyboardRow4"), 1);
    EXPECT_EQ(keyboard_row_number("KeyboardRow-2"), -2);
    EXPECT_EQ(keyboard_row_number("KeyboardRow99999999999999"), 1);
}

TEST(PidgetGraphicText, CapitalsAloneAndLarge) {
    const Labels labels = {"q", "w", "e", "r", "t", "Q", "W", "E", "R", "T",
                           {},  {},  {},  {},  {},  {},  {},  {},  {},  {}};
    const std::string ps = keyboard_row("KeyboardRow1", 2, kBox, row_of(labels, 5));
    EXPECT_TRUE(ps.starts_with("%KeyboardRow1, page:2\n"));
    EXPECT_EQ(count(ps, "arcto pop4 stroke\n"), 5);
    EXPECT_EQ(count(ps, "/Helvetica ffi 20.000 fsc fst\n"), 5);  // H * 10 / 16
    EXPECT_EQ(count(ps, " show\n"), 5);
    // The first key: frame at x + H/20, label at x + H * 2/16, y + H * 6/16.
    EXPECT_NE(ps.find("newpath 101.600 204.800 mt 0.800 setlinewidth"), std::string::npos);
    EXPECT_NE(ps.find("104.000 212.000 mt (Q) show\n"), std::string::npos);
    EXPECT_EQ(ps.find("(q)"), std::string::npos);
}

TEST(PidgetGraphicText, FourCornersWideKeysAndSymbols) {
    // Key 0: 1 ! with @ and # on the right; keys 1-3: one space bar; key 4: the symbols 8 and 1.
    const Labels labels = {"1", " ", " ", " ", "\x08", "!", {}, {}, {}, "\x01",
                           "@", {},  {},  {},  {},     "#", {}, {}, {}, {}};
    const std::string ps = keyboard_row("KeyboardRow2", 0, kBox, row_of(labels, 5));
    EXPECT_EQ(count(ps, "arcto pop4 stroke\n"), 3);
    // The space bar is three slots wide: 3 * 32 - 2 * 1.6.
    EXPECT_NE(ps.find("newpath 133.600 204.800 mt 0.800 setlinewidth 133.600 230.400 226.400"),
              std::string::npos);
    // Four small labels in the corners of key 0: left low, left high, right low, right high.
    EXPECT_EQ(count(ps, "/Helvetica ffi 13.000 fsc fst\n"), 5);  // 4 + the space bar's
    EXPECT_NE(ps.find("104.000 204.000 mt (1) show\n"), std::string::npos);
    EXPECT_NE(ps.find("104.000 218.000 mt (!) show\n"), std::string::npos);
    EXPECT_NE(ps.find("114.000 204.000 mt (@) show\n"), std::string::npos);
    EXPECT_NE(ps.find("114.000 218.000 mt (#) show\n"), std::string::npos);
    // Key 4: the two symbols, scaled by 40 / 16 grid steps, no text.
    EXPECT_EQ(count(ps, "GS_epswrite_2_0_1001 begin"), 2);
    EXPECT_EQ(ps.find("(\x08)"), std::string::npos);
}

TEST(PidgetGraphicText, RowsWithoutKeysOrLabels) {
    EXPECT_EQ(keyboard_row("KeyboardRow9", 300, kBox, {}), "%KeyboardRow9, page:300\n");
    // Absent and empty base labels: no frame, and absent labels do not join into wide keys.
    const Labels labels = {{}, {}, "", "", {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}};
    EXPECT_EQ(count(keyboard_row("KeyboardRow1", 0, kBox, row_of(labels, 4)), "stroke"), 0);
    // A table shorter than its key count is read only where it holds labels.
    const Labels short_table = {"a"};
    EXPECT_EQ(count(keyboard_row("KeyboardRow1", 0, kBox, row_of(short_table, 3)), "stroke"), 1);
}

}  // namespace
}  // namespace dotra
