// The PostScript of a text block: font setup, one gsave/grestore pair per line, the characters as hex
// strings in the encoding of the font. Pure: values in, text out.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace dotra {

class CodeMap;

enum class TextEncoding { Unicode, Jis, Sjis, Other };

// The `fontencoding` text (null when absent) -> encoding; exact and case-sensitive.
TextEncoding text_encoding(const char* fontencoding);

// The font of an encoding when the element names none; null for an encoding without a default. The
// Shift-JIS default carries its CMap: the CID font without one does not select the Shift-JIS glyphs.
const char* default_font(TextEncoding encoding);

struct TextPlacement {
    double x = 0, y = 0;  // top-left corner of the block, points
    double angle = 0;     // degrees, counter-clockwise
    double size = 8;      // font size and line advance, points
};

// Appends the hex digits of one character (not a line break) in the encoding; map is the code map of a
// JIS or SJIS encoding.
void append_character(std::string& out, std::uint16_t unit, TextEncoding encoding, const CodeMap* map);

// The whole block: font selection, then the lines. units are the decoded characters without the
// terminating 0. Line feeds and the pair backslash-n break lines; carriage returns and backslash-r are
// dropped.
std::string text_block_postscript(const TextPlacement& at, const std::string& font,
                                  std::span<const std::uint16_t> units, TextEncoding encoding,
                                  const CodeMap* map);

}  // namespace dotra
