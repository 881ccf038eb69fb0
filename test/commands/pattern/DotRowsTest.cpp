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

// The encoding letter by letter, as the glyph rules state it: the reference for the table-driven writer.
std::string reference_row(const std::string& row, bool three) {
    auto dir = [](char c) {
        return std::string("ruld").find(c) == std::string::npos
                   ? -1
                   : static_cast<int>(std::string("ruld").find(c));
    };
    std::string out;
    std::size_t i = 0;
    while (i < row.size()) {
        char c = row[i];
        if (c == ' ' || c == '.') {
            std::size_t n = 0;
            while (i < row.size() && row[i] == c) ++i, ++n;
            const int first = c == ' ' ? 92 : 84, bits = c == ' ' ? 9 : 7;
            for (int j = 0; j < bits; ++j)
                if (n & (std::size_t{1} << j)) out += chars({first + j});
            for (std::size_t k = n >> bits; k > 0; --k) out += chars({first + bits});
            continue;
        }
        if (dir(c) < 0) {  // no letter of the buffer: an empty step
            out += chars({92});
            i += 1;
            continue;
        }
        int d0 = dir(c), d1 = i + 1 < row.size() ? dir(row[i + 1]) : -1,
            d2 = i + 2 < row.size() ? dir(row[i + 2]) : -1;
        if (three && d1 >= 0 && d2 >= 0) {
            out += chars({20 + d0 + 4 * d1 + 16 * d2});
            i += 3;
        } else if (d1 >= 0) {
            out += chars({4 + d0 + 4 * d1});
            i += 2;
        } else {
            out += chars({d0});
            i += 1;
        }
    }
    return out;
}

TEST(DotRows, MultiDotRowsMatchTheGlyphRulesOnMixedRows) {
    // Rows of every length class: groups cut by blanks and undisplaced dots at every offset, long runs
    // beyond the largest run glyphs, a row that ends in a lone dot or a pair.
    unsigned seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7fff;
    };
    for (int trial = 0; trial < 200; ++trial) {
        std::string row;
        const int length = 1 + static_cast<int>(next() % 1500);
        while (static_cast<int>(row.size()) < length) {
            const unsigned kind = next() % 10;
            const std::size_t run = kind < 7 ? 1 + next() % 9 : 1 + next() % (kind == 9 ? 1200 : 300);
            for (std::size_t k = 0; k < run; ++k)
                row += kind < 7 ? "ruld"[next() % 4] : (kind == 9 ? ' ' : '.');
        }
        row.resize(static_cast<std::size_t>(length));
        while (!row.empty() && row.back() == ' ') row.pop_back();
        if (row.empty()) continue;
        for (bool three : {false, true})
            ASSERT_EQ(multi_dot(buffer_of({row}), three), "(" + reference_row(row, three) + ") n\n")
                << "three " << three << " row '" << row << "'";
    }
}

TEST(DotRows, BlockEncodersAgreeWithTheGlyphRules) {
    // Long bodies of displaced dots, where the vector blocks do the work, broken by one other byte at
    // every offset of the first blocks: a blank, an undisplaced dot, and bytes that share the low four
    // bits of a letter (r 2, d 4, u 5, l 12) or have the high bit set; and bodies of every length up to
    // a few blocks, which end inside a block.
    unsigned seed = 777;
    auto letter = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return "ruld"[(seed >> 16) & 3];
    };
    auto check = [](const std::string& row) {
        for (bool three : {false, true}) {
            const std::string expected = reference_row(row, three);
            ASSERT_EQ(multi_dot_row_text(row, three, true), expected)
                << "three " << three << " '" << row << "'";
            ASSERT_EQ(multi_dot_row_text(row, three, false), expected)
                << "three " << three << " '" << row << "'";
        }
    };
    std::string body(220, 'r');
    for (char& c : body) c = letter();
    for (char other : {' ', '.', 'b', 'D', '\x02', '\x85', '\xf5', '\x0c', '\x00'})
        for (std::size_t at = 0; at < 100; ++at) {
            std::string row = body;
            row[at] = other;
            check(row);
        }
    for (std::size_t length = 1; length <= 130; ++length) check(body.substr(0, length));
    check("." + body + ".");
}

TEST(DotRows, PageTextIsReusedFromPageToPage) {
    // A long page, then a short one, through the same page text: the second page carries nothing of the
    // first.
    std::string text;
    StringSink first, second;
    write_multi_dot_rows(first, buffer_of({std::string(300, 'r'), std::string(300, 'u')}), false, text);
    write_multi_dot_rows(second, buffer_of({"ud"}), false, text);
    EXPECT_EQ(second.text(), "(" + chars({4 + 1 + 4 * 3}) + ") n\n");
    write_one_dot_rows(second, buffer_of({"  ", "lr"}), text);
    EXPECT_EQ(second.text(), "(" + chars({4 + 1 + 4 * 3}) + ") n\n1 el\n(lr) n\n");
}

}  // namespace
}  // namespace dotra
