/*
 * Checks the helpers that build and tidy file names: temporary names, directory prefixes, names
 * made safe for files, and suffix tests. The temporary name tests read the eight hex digits back
 * as a 32-bit number whose top byte is a call counter and whose lower bits move with time. The
 * others run tables of inputs against expected results.
 */
#include "lib/tools/FileNames.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace dotra {
namespace {

// Reads the eight digits that follow the prefix: "gsver0a1b2c3d.txt" with prefix "gsver" gives
// 0x0a1b2c3d.
unsigned long hex_value(const std::string& name, const std::string& prefix) {
    return std::strtoul(name.substr(prefix.size(), 8).c_str(), nullptr, 16);
}

TEST(MakeTempName, FillsThePatternWithEightLowerCaseHexDigits) {
    std::string name = make_temp_name("preconv%s.ps");
    ASSERT_EQ(name.size(), std::string("preconv.ps").size() + 8);
    EXPECT_EQ(name.substr(0, 7), "preconv");
    // "preconv" takes positions 0 to 6 and the digits 7 to 14, so the extension starts at 15.
    EXPECT_EQ(name.substr(15), ".ps");
    for (char c : name.substr(7, 8)) EXPECT_TRUE(std::isdigit(c) || (c >= 'a' && c <= 'f')) << name;
}

TEST(MakeTempName, TwoCallsInTheSameSecondDifferInTheFirstTwoDigits) {
    std::string first = make_temp_name("gsver%s.txt");
    std::string second = make_temp_name("gsver%s.txt");
    EXPECT_NE(first.substr(5, 2), second.substr(5, 2)) << first << " " << second;
    // The counter sits in the top byte: the values are 2^24 apart plus the few clock ticks between calls.
    unsigned long delta = (hex_value(second, "gsver") - hex_value(first, "gsver")) & 0xffffffffUL;
    EXPECT_GE(delta, 1UL << 24);
    EXPECT_LT(delta, 2UL << 24);
}

TEST(MakeTempName, CounterWrapsAfter256Calls) {
    std::string first = make_temp_name("t%s");
    // With the calls before and after the loop, first and again are 256 counter steps apart, which
    // brings the top byte back to its start.
    for (int i = 0; i < 255; ++i) make_temp_name("t%s");
    std::string again = make_temp_name("t%s");
    // 256 steps of 2^24 wrap around 32 bits; only time and clock can have moved the value.
    unsigned long delta = (hex_value(again, "t") - hex_value(first, "t")) & 0xffffffffUL;
    EXPECT_LT(delta, 1UL << 24);
}

TEST(NormalizeDir, Cases) {
    struct Case {
        const char* in;
        // Backslashes become slashes and a missing final slash is added. The empty string stays
        // empty, because "/" would turn the current directory into the root.
        const char* out;
    } cases[] = {{"C:\\img", "C:/img/"}, {"", ""}, {"img/", "img/"}, {"a\\b\\", "a/b/"}, {"/", "/"}};
    for (const Case& c : cases) {
        std::string dir = c.in;
        normalize_dir(dir);
        EXPECT_EQ(dir, c.out) << c.in;
    }
}

TEST(SanitizeFileName, Cases) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {{"My Doc", "My_Doc"}, {"a?b", "a#b"},        {"c:d", "c:d"},
                 {"a/b\\c", "a_b_c"},  {"\"*<>?|", "######"}, {"x.y-z_1", "x.y-z_1"}};
    for (const Case& c : cases) {
        std::string name = c.in;
        sanitize_file_name(name);
        EXPECT_EQ(name, c.out) << c.in;
    }
}

TEST(EndsWith, Cases) {
    // The comparison is case-sensitive, a suffix longer than the name does not match, and an empty
    // suffix matches.
    EXPECT_TRUE(ends_with("out.pdf", ".pdf"));
    EXPECT_FALSE(ends_with("out.PDF", ".pdf"));
    EXPECT_FALSE(ends_with("df", ".pdf"));
    EXPECT_TRUE(ends_with(".pdf", ".pdf"));
    EXPECT_TRUE(ends_with("x", ""));
    EXPECT_FALSE(ends_with("out.pdf.ps", ".pdf"));
}

}  // namespace
}  // namespace dotra
