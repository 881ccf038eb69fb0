/*
 * Checks how UTF-16 units become PostScript show operators, from line splitting and placement to
 * the hex codes of each encoding. The units helper decodes UTF-8 literals, and block feeds the
 * result to the text writer with a default font and position. Most cases therefore need only a
 * string, and compare either the whole output or the part that matters.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/graphics/TextBlock.h"
#include "commands/graphics/Utf8.h"
#include "mixed/multilanguagesupport/CodeMap.h"

namespace dotra {
namespace {

std::vector<std::uint16_t> units(const std::string& utf8) {
    // One unit per byte plus the terminator is always enough, since a character takes at least one
    // byte. The returned count includes the terminator, which the resize drops.
    std::vector<std::uint16_t> u(utf8.size() + 1);
    int n = utf8_decode(utf8.c_str(), u);
    EXPECT_GT(n, 0) << utf8;
    u.resize(static_cast<std::size_t>(n - 1));
    return u;
}

std::string block(const std::string& text, TextEncoding e = TextEncoding::Unicode,
                  const CodeMap* map = nullptr, TextPlacement at = {10, 20, 0, 10}) {
    // TextEncoding::Other has no default font, so "X" stands in to keep a null pointer out of the
    // call.
    return text_block_postscript(at, default_font(e) ? default_font(e) : "X", units(text), e, map);
}

TEST(TextBlock, SingleLine) {
    EXPECT_EQ(block("AB"),
              "/Helvetica ffi 10.000 fsc fst\ngsave\n10.000 10.000 mt 0.000 rotate <4142> show\ngrestore\n");
}

// A break may be a real control character or the typed characters backslash and n. The pair of
// carriage return and line feed counts as one break, so no empty line appears between A and B.
TEST(TextBlock, LineBreaks) {
    const std::string two_lines =
        "/Helvetica ffi 10.000 fsc fst\ngsave\n10.000 10.000 mt 0.000 rotate <41> show\ngrestore\ngsave\n"
        "10.000 0.000 mt 0.000 rotate <42> show\ngrestore\n";
    EXPECT_EQ(block("A\nB"), two_lines);
    EXPECT_EQ(block("A\\nB"), two_lines);
    EXPECT_EQ(block("A\r\nB"), two_lines);
    EXPECT_EQ(block("A\\r\\nB"), two_lines);
    // A backslash before anything else is an ordinary character.
    EXPECT_NE(block("A\\xB").find("<415c7842>"), std::string::npos);
    EXPECT_NE(block("A\\").find("<415c>"), std::string::npos);
}

// Line n starts at x + n * size * sin(angle), y - n * size * cos(angle), with n counting from 1.
// At 90 degrees and size 10, the lines from (10, 20) start at x = 20 and x = 30 while y stays 20.
TEST(TextBlock, RotatedLinesStartSizesBelowAlongTheBaselineNormal) {
    const std::string out = block("A\nB", TextEncoding::Unicode, nullptr, {10, 20, 90, 10});
    EXPECT_NE(out.find("\n20.000 20.000 mt 90.000 rotate <41>"), std::string::npos) << out;
    EXPECT_NE(out.find("\n30.000 20.000 mt 90.000 rotate <42>"), std::string::npos) << out;
}

TEST(TextBlock, CharacterCodes) {
    // Entries pair a character code with its Unicode value, and the text is looked up by the
    // latter. The JIS results for space, < and > do not come from this map, which holds a single
    // entry. An unmapped character, or a missing map, gives the same code as a space: 2121 in JIS,
    // 8140 in SJIS.
    CodeMap jis, sjis;
    jis.add(0x2422, 0x3042);  // あ
    sjis.add(0x82A0, 0x3042);
    sjis.add(0x41, 0x41);
    struct Case {
        std::string text;
        TextEncoding e;
        const CodeMap* map;
        std::string hex;
    } cases[] = {
        {" <>", TextEncoding::Unicode, nullptr, "003c3e"},
        {" <>", TextEncoding::Jis, &jis, "212121522153"},
        {" <>", TextEncoding::Sjis, &sjis, "814081838184"},
        {"\xE3\x81\x82", TextEncoding::Jis, &jis, "2422"},
        {"\xE3\x81\x82"
         "A",
         TextEncoding::Sjis, &sjis, "82a041"},
        {"\xE6\x97\xA5\xE6\x97\xA5", TextEncoding::Jis, &jis, "21212121"},  // unmapped
        {"\xE6\x97\xA5", TextEncoding::Sjis, &sjis, "8140"},
        {"\xE6\x97\xA5", TextEncoding::Jis, nullptr, "2121"},
        {"AB", TextEncoding::Other, nullptr, ""},
        // Every character keeps whole bytes: a tab is 09, U+0100 0100, U+20AC 20ac.
        {"\tA", TextEncoding::Unicode, nullptr, "0941"},
        {"\xC4\x80"
         "A",
         TextEncoding::Unicode, nullptr, "010041"},
        {"\xE2\x82\xAC", TextEncoding::Unicode, nullptr, "20ac"},
        {"\xC3\xA9", TextEncoding::Unicode, nullptr, "e9"},
    };
    for (const Case& c : cases) {
        const std::string out = block(c.text, c.e, c.map);
        // Including both angle brackets in the search makes the hex string match in full, not just
        // as a part of a longer one.
        EXPECT_NE(out.find("rotate <" + c.hex + "> show"), std::string::npos) << c.text << "\n" << out;
    }
}

// Encoding names are matched with regard to case, so "sjis" falls to Other, while a null name
// means Unicode.
TEST(TextBlock, DefaultFonts) {
    EXPECT_EQ(text_encoding(nullptr), TextEncoding::Unicode);
    EXPECT_EQ(text_encoding("Unicode"), TextEncoding::Unicode);
    EXPECT_EQ(text_encoding("JIS"), TextEncoding::Jis);
    EXPECT_EQ(text_encoding("SJIS"), TextEncoding::Sjis);
    EXPECT_EQ(text_encoding("sjis"), TextEncoding::Other);
    EXPECT_STREQ(default_font(TextEncoding::Unicode), "Helvetica");
    EXPECT_STREQ(default_font(TextEncoding::Jis), "Ryumin-Light-H");
    EXPECT_STREQ(default_font(TextEncoding::Sjis), "GothicBBB-Medium-RKSJ-H");
    EXPECT_EQ(default_font(TextEncoding::Other), nullptr);
}

}  // namespace
}  // namespace dotra
