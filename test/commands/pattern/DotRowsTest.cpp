#include <gtest/gtest.h>

#include <string>

#include "commands/pattern/DotRows.h"
#include "lib/OutputSink.h"
#include "test/support/DotGrid.h"

namespace dotra {
namespace {

PageDotBuffer buffer_of(std::initializer_list<std::string> rows) {
    return test_support::buffer_from_rows(rows);
}

std::string one_dot(const PageDotBuffer& b) {
    StringSink sink;
    write_one_dot_rows(sink, b);
    return sink.text();
}

std::string multi_dot(const PageDotBuffer& b, bool three) {
    StringSink sink;
    write_multi_dot_rows(sink, b, three);
    return sink.text();
}

std::string chars(std::initializer_list<int> glyphs) {
    std::string s;
    for (int g : glyphs) s += static_cast<char>(multi_dot_character(g));
    return s;
}

TEST(DotRows, CharacterTableLeavesOutControlsParenthesesAndBackslash) {
    EXPECT_EQ(multi_dot_character(0), 14);
    EXPECT_EQ(multi_dot_character(25), 39);
    EXPECT_EQ(multi_dot_character(26), 42);
    EXPECT_EQ(multi_dot_character(75), 91);
    EXPECT_EQ(multi_dot_character(76), 93);
    EXPECT_EQ(multi_dot_character(238), 255);
}

TEST(DotRows, OneDotRowsCollapseEmptyRowsAndCutTrailingBlanks) {
    EXPECT_EQ(one_dot(buffer_of({"    ", "    ", "    ", "ur  "})), "3 el\n(ur) n\n");
    EXPECT_EQ(one_dot(buffer_of({" .d ", "    ", "l   "})), "( .d) n\n1 el\n(l) n\n");
    // Trailing empty rows write nothing; rows beyond the last used one are skipped.
    auto b = buffer_of({"r   ", "    ", "u   "});
    b.last_used_rows = 2;
    EXPECT_EQ(one_dot(b), "(r) n\n");
    b.last_used_rows = 100;  // beyond the buffer
    EXPECT_EQ(one_dot(b), "(r) n\n1 el\n(u) n\n");
}

TEST(DotRows, TwoDotGlyphs) {
    EXPECT_EQ(multi_dot(buffer_of({"ur"}), false), "(" + std::string(1, 19) + ") n\n");
    EXPECT_EQ(multi_dot(buffer_of({"d"}), false), "(" + std::string(1, 17) + ") n\n");
    // Pairs left to right; a lone letter before a blank; direction numbers r0 u1 l2 d3.
    EXPECT_EQ(multi_dot(buffer_of({"rldu l"}), false),
              "(" + chars({4 + 0 + 4 * 2, 4 + 3 + 4 * 1, 92, 2}) + ") n\n");
}

TEST(DotRows, ThreeDotGlyphs) {
    EXPECT_EQ(multi_dot(buffer_of({"rulddl."}), true),
              "(" + chars({20 + 0 + 4 * 1 + 16 * 2, 20 + 3 + 4 * 3 + 16 * 2, 84}) + ") n\n");
    EXPECT_EQ(multi_dot(buffer_of({"ud.r"}), true), "(" + chars({4 + 1 + 4 * 3, 84, 0}) + ") n\n");
}

TEST(DotRows, RunsOfBlanksAndUndisplacedDots) {
    const std::string row = "r" + std::string(600, ' ') + "u" + std::string(300, '.') + "d";
    auto b = buffer_of({row});
    // 600 blanks: 8 + 16 + 64 + 512; 300 dots: 4 + 8 + 32 + 128 + 128.
    EXPECT_EQ(multi_dot(b, false), "(" + chars({0, 95, 96, 98, 101, 1, 86, 87, 89, 91, 91, 3}) + ") n\n");
    EXPECT_EQ(multi_dot(buffer_of({std::string(1025, ' ') + "r"}), false),
              "(" + chars({92, 101, 101, 0}) + ") n\n");
}

TEST(DotRows, EmptyRowsInMultiDotRows) {
    EXPECT_EQ(multi_dot(buffer_of({"  ", "  ", "r "}), true), "2 el\n(" + chars({0}) + ") n\n");
}

}  // namespace
}  // namespace dotra
