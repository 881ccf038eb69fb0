/*
 * Checks conversion between UTF-8 and UTF-16 in strict, lossy and Java's modified form. Tables of
 * pairs are run in both directions, and broken input must throw with the offset of the fault. The
 * lossy direction replaces what the strict one refuses, and modified UTF-8 allows what strict
 * UTF-8 forbids.
 */
#include <gtest/gtest.h>

#include "util/TalvoException.h"
#include "util/Utf16.h"

namespace talvo {
namespace {

TEST(Utf16Test, ConvertsBetweenUtf8AndUtf16) {
    // Covers sequences of one to four bytes up to U+10FFFF. The strings with an embedded NUL need
    // an explicit length, or they would end at "a".
    const std::pair<std::string, std::u16string> cases[] = {
        {"", u""},
        {"plain", u"plain"},
        {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
        {"gr\xC3\xBC\xC3\x9F", u"gr\u00FC\u00DF"},
        {"\xE2\x82\xAC", u"\u20AC"},
        {"\xEF\xBF\xBF", u"\uFFFF"},
        {"\xF0\x9F\x96\x8A", u"\U0001F58A"},
        {"\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
    };
    for (const auto& [utf8, utf16] : cases) {
        EXPECT_EQ(utf8_to_utf16(utf8), utf16) << utf8;
        EXPECT_EQ(utf16_to_utf8(utf16), utf8) << utf8;
        EXPECT_EQ(utf16_to_utf8_lossy(utf16), utf8) << utf8;
    }
}

TEST(Utf16Test, InvalidUtf8IsRefusedWithItsOffset) {
    // The number is where the faulty sequence starts, not where the fault shows: in "\xC3(" the
    // bracket at 1 is wrong, but the offset is 0.
    const std::pair<std::string, int> cases[] = {
        {"ab\x80", 2},                // stray continuation byte
        {"a\xC3", 1},                 // sequence cut off at the end
        {"\xC3(", 0},                 // missing continuation byte
        {"x\xC0\xAF", 1},             // overlong '/'
        {"\xE0\x80\x80", 0},          // overlong NUL
        {"\xED\xA0\x80", 0},          // an encoded surrogate
        {"\xF4\x90\x80\x80", 0},      // above U+10FFFF
        {"\xF8\x88\x80\x80\x80", 0},  // five-byte form
        {"ok\xFF", 2},
    };
    for (const auto& [text, offset] : cases) {
        try {
            utf8_to_utf16(text);
            ADD_FAILURE() << "accepted: " << text;
        } catch (const TalvoException& e) {
            EXPECT_EQ(e.message(),
                      "StringPackage::ansiToWide - MultiByteToWideChar failed: No mapping for the Unicode "
                      "character "
                      "exists in the target multi-byte code page.");
            EXPECT_EQ(e.valuesText(), "offset=" + std::to_string(offset));
        }
    }
}

TEST(Utf16Test, UnpairedSurrogatesAreRefusedOrReplaced) {
    // A high surrogate at the end, a low one with nothing before it, and a high one followed by an
    // ordinary letter.
    const std::pair<std::u16string, int> cases[] = {
        {std::u16string(u"a") + char16_t(0xD800), 1},
        {std::u16string(1, char16_t(0xDC00)) + u"b", 0},
        {std::u16string(u"x") + char16_t(0xD83D) + u"y", 1},
    };
    for (const auto& [text, offset] : cases) {
        try {
            utf16_to_utf8(text);
            ADD_FAILURE() << "accepted";
        } catch (const TalvoException& e) {
            EXPECT_EQ(e.message().rfind("StringPackage::wideToAnsi - WideCharToMultiByte failed: ", 0), 0u);
            EXPECT_EQ(e.valuesText(), "offset=" + std::to_string(offset));
        }
    }
    // The unpaired unit becomes U+FFFD (EF BF BD) and the text around it is kept.
    EXPECT_EQ(utf16_to_utf8_lossy(std::u16string(u"x") + char16_t(0xD83D) + u"y"), "x\xEF\xBF\xBDy");
}

TEST(Utf16Test, ReadsAndWritesJavasModifiedUtf8) {
    // NUL takes two bytes, so no zero byte occurs in the encoded text. U+1F58A is the pair D83D
    // DD8A, and each unit is encoded separately in three bytes, six in total.
    const std::pair<std::string, std::u16string> cases[] = {
        {"abc", u"abc"},
        {"\xC0\x80", std::u16string(1, u'\0')},
        {"\xC3\xA9", u"\u00E9"},
        {"\xED\xA0\xBD\xED\xB6\x8A", u"\U0001F58A"},  // a supplementary character, unit by unit
        {"\xED\xA0\xBDz", std::u16string(1, char16_t(0xD83D)) + u"z"},  // an unpaired surrogate
    };
    for (const auto& [modified, utf16] : cases) {
        EXPECT_EQ(modified_utf8_to_utf16(modified), utf16);
        EXPECT_EQ(utf16_to_modified_utf8(utf16), modified);
    }
    // Refused are the four-byte form, a raw NUL byte, an overlong form other than the one for NUL,
    // and a sequence cut short.
    for (std::string bad : {std::string("\xF0\x9F\x96\x8A"), std::string("a\0b", 3), std::string("\xC0\x81"),
                            std::string("\xE2\x82")}) {
        EXPECT_THROW(modified_utf8_to_utf16(bad), TalvoException);
    }
}

}  // namespace
}  // namespace talvo
