/*
 * Exercises the UTF-8 decoder, which turns each character into one 16-bit unit. The length
 * function counts units without the terminator, the decode function returns the count with it, and
 * both give -1 for malformed text. The tests hold the two against each other, on chosen strings
 * and on random bytes.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "commands/graphics/Utf8.h"

namespace dotra {
namespace {

std::vector<std::uint16_t> decode(const std::string& text) {
    int n = utf8_length(text.c_str());
    if (n < 0) return {};
    // The buffer has exactly the room the length function promises, so a disagreement between the
    // two functions shows up here.
    std::vector<std::uint16_t> units(static_cast<std::size_t>(n) + 1);
    EXPECT_EQ(utf8_decode(text.c_str(), units), n + 1);
    EXPECT_EQ(units.back(), 0);
    units.pop_back();
    return units;
}

TEST(Utf8, DecodesOneUnitPerCharacter) {
    struct Case {
        std::string text;
        std::vector<std::uint16_t> units;
    } cases[] = {
        {"", {}},
        {"AB\n", {0x41, 0x42, 0x0A}},
        {"\xC3\xA9", {0xE9}},                            // two bytes
        {"\xE3\x81\x82\xE6\x97\xA5", {0x3042, 0x65E5}},  // three bytes each
        {"\xF0\x9F\x98\x80", {0xF600}},                  // U+1F600 keeps its low 16 bits, no surrogates
        {"\xEF\xBF\xBF", {0xFFFF}},
    };
    for (const Case& c : cases) {
        // The length is checked separately because decode returns an empty vector for malformed
        // text as well as for empty text.
        EXPECT_EQ(utf8_length(c.text.c_str()), static_cast<int>(c.units.size())) << c.text;
        EXPECT_EQ(decode(c.text), c.units) << c.text;
    }
}

TEST(Utf8, MalformedTextIsRejected) {
    // Covers sequences cut off by the end of the string and ones whose continuation byte is an
    // ordinary character.
    for (const char* text : {"\xC3\x28", "A\xC3", "\xE3\x81", "\xE3\x81(", "\xF0\x9F\x98", "ok\xC3 "}) {
        EXPECT_EQ(utf8_length(text), -1) << text;
        std::uint16_t units[16];
        EXPECT_EQ(utf8_decode(text, units), -1) << text;
    }
}

TEST(Utf8, StrayContinuationByteIsOneReplacementCharacter) {
    // 0x8A would carry a line feed in its low bits; it must not become a line break.
    EXPECT_EQ(utf8_length("A\x8A"
                          "B"),
              3);
    EXPECT_EQ(decode("A\x8A"
                     "B"),
              (std::vector<std::uint16_t>{0x41, kStrayContinuationUnit, 0x42}));
}

TEST(Utf8, DecodeNeverWritesPastItsBuffer) {
    std::uint16_t units[4] = {7, 7, 7, 7};
    EXPECT_EQ(utf8_decode("ABCD", std::span(units, 4)), -1);  // needs 5 units
    EXPECT_EQ(utf8_decode("ABC", std::span(units, 4)), 4);
    // Even empty text needs one unit for its terminator.
    EXPECT_EQ(utf8_decode("", std::span<std::uint16_t>()), -1);
}

TEST(Utf8, LengthAndDecodingAgreeOnAnyBytes) {
    // The fixed seed repeats the same strings on every run.
    std::mt19937 random(3);
    for (int i = 0; i < 20000; ++i) {
        std::string text(random() % 12, '\0');
        // Bytes range from 1 to 255; a zero would end the C string early.
        for (char& c : text) c = static_cast<char>(1 + random() % 255);
        const int n = utf8_length(text.c_str());
        // The non-zero filler ensures that a zero found at index n was written by the decoder.
        std::vector<std::uint16_t> units(text.size() + 1, 0xABCD);
        const int written = utf8_decode(text.c_str(), units);
        if (n < 0) {
            EXPECT_EQ(written, -1);
        } else {
            ASSERT_EQ(written, n + 1);
            EXPECT_EQ(units[static_cast<std::size_t>(n)], 0);
        }
    }
}

}  // namespace
}  // namespace dotra
