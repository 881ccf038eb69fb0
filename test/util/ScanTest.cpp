// The checked scanner against what the scanf conversions it stands for read, and where it must differ:
// no undefined behaviour on values out of range.
#include "util/Scan.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace dotra {
namespace {

struct DecimalCase {
    const char* text;
    int width;
    bool ok;
    int value;
    const char* rest;  // what is left after a successful read (the text itself after a failed one)
};

TEST(Scan, DecimalLikePercentD) {
    const DecimalCase cases[] = {
        {"42", 0, true, 42, ""},
        {"  -17x", 0, true, -17, "x"},
        {"+5 6", 0, true, 5, " 6"},
        {"12345", 2, true, 12, "345"},
        {"   12", 2, true, 12, ""},  // white space is not counted in the width
        {"99999999999999999999", 0, true, INT_MAX, ""},
        {"-99999999999999999999", 0, true, INT_MIN, ""},
        {"2147483648", 0, true, INT_MAX, ""},
        {"-", 0, false, 0, "-"},
        {"x1", 0, false, 0, "x1"},
        {"", 0, false, 0, ""},
    };
    for (const DecimalCase& c : cases) {
        std::string_view text(c.text);
        int value = 0;
        EXPECT_EQ(scan_decimal(text, value, c.width), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
        }
        EXPECT_EQ(std::string(text), c.rest) << c.text;
    }
}

struct HexCase {
    const char* text;
    int width;
    bool ok;
    unsigned value;
    const char* rest;
};

TEST(Scan, HexLikePercentX) {
    const HexCase cases[] = {
        {"ff", 0, true, 0xff, ""},
        {"0x1A2b", 0, true, 0x1a2b, ""},
        {" 0Xg", 0, true, 0, "Xg"},  // no digit after the prefix: the 0 is the number
        {"a1b2c3", 2, true, 0xa1, "b2c3"},
        {"-1", 0, true, 0xffffffffu, ""},
        {"123456789abcdef", 0, true, 0xffffffffu, ""},
        {"g", 0, false, 0, "g"},
        {"", 2, false, 0, ""},
    };
    for (const HexCase& c : cases) {
        std::string_view text(c.text);
        unsigned value = 0;
        EXPECT_EQ(scan_hex(text, value, c.width), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
        }
        EXPECT_EQ(std::string(text), c.rest) << c.text;
    }
}

TEST(Scan, LiteralsAndFallback) {
    std::string_view text("0x12");
    EXPECT_FALSE(scan_literal(text, "0X"));
    EXPECT_TRUE(scan_literal(text, "0x"));
    EXPECT_EQ(text, "12");
    EXPECT_EQ(decimal_or(nullptr, 7), 7);
    EXPECT_EQ(decimal_or("abc", 7), 7);
    EXPECT_EQ(decimal_or(" 31 pages", 7), 31);
}

}  // namespace
}  // namespace dotra
