#include "commands/graphics/TextBlock.h"

#include <cmath>
#include <cstdio>
#include <string_view>

#include "commands/graphics/PsNumber.h"
#include "mixed/multilanguagesupport/CodeMap.h"

namespace dotra {

namespace {

constexpr double kPi = 3.14159265;  // the value the line positions are computed with

// Lower-case hex digits, as many as the value needs but always an even number: inside a hex string
// every character keeps its own whole bytes, so one short code cannot shift the characters after it.
void append_hex(std::string& out, unsigned value) {
    char buffer[16];
    int n = std::snprintf(buffer, sizeof buffer, "%x", value);
    if (n % 2) out += '0';
    out.append(buffer, static_cast<std::size_t>(n));
}

// "X Y mt A rotate <" for line n of the block.
void start_line(std::string& out, const TextPlacement& at, int n) {
    const double radians = at.angle / 180 * kPi;
    append_fixed3(out, at.x + std::sin(radians) * at.size * n, at.y - std::cos(radians) * at.size * n);
    out += "mt ";
    append_fixed(out, at.angle, 3);
    out += " rotate <";
}

}  // namespace

TextEncoding text_encoding(const char* fontencoding) {
    if (!fontencoding) return TextEncoding::Unicode;
    std::string_view e(fontencoding);
    if (e == "Unicode") return TextEncoding::Unicode;
    if (e == "JIS") return TextEncoding::Jis;
    if (e == "SJIS") return TextEncoding::Sjis;
    return TextEncoding::Other;
}

const char* default_font(TextEncoding encoding) {
    switch (encoding) {
        case TextEncoding::Unicode: return "Helvetica";
        case TextEncoding::Jis: return "Ryumin-Light-H";
        case TextEncoding::Sjis: return "GothicBBB-Medium-RKSJ-H";
        case TextEncoding::Other: break;
    }
    return nullptr;
}

void append_character(std::string& out, std::uint16_t unit, TextEncoding encoding, const CodeMap* map) {
    // Space, "<" and ">" have fixed codes in every encoding. A space, and a character without a code,
    // is the ideographic space of JIS (2121) and Shift-JIS (8140): a blank of the same full width as the
    // undefined codes 0000 and 813f once were, but a glyph that every PDF shows as a blank (an undefined
    // code becomes the font's notdef glyph there, a crossed box).
    static constexpr const char* kSpace[] = {"00", "2121", "8140", ""};
    static constexpr const char* kLess[] = {"3c", "2152", "8183", ""};
    static constexpr const char* kGreater[] = {"3e", "2153", "8184", ""};
    static constexpr const char* kMissing[] = {"", "2121", "8140", ""};
    const auto e = static_cast<int>(encoding);
    switch (unit) {
        case 32: out += kSpace[e]; return;
        case 60: out += kLess[e]; return;
        case 62: out += kGreater[e]; return;
        default: break;
    }
    switch (encoding) {
        case TextEncoding::Unicode: append_hex(out, unit); return;
        case TextEncoding::Jis:
        case TextEncoding::Sjis: {
            const std::uint16_t code = map ? map->code(unit) : 0;
            if (code)
                append_hex(out, code);
            else
                out += kMissing[e];
            return;
        }
        case TextEncoding::Other: return;
    }
}

std::string text_block_postscript(const TextPlacement& at, const std::string& font,
                                  std::span<const std::uint16_t> units, TextEncoding encoding,
                                  const CodeMap* map) {
    std::string out;
    out.reserve(64 + font.size() + 4 * units.size());
    out += '/';
    out += font;
    out += " ffi ";
    append_fixed(out, at.size, 3);
    out += " fsc fst\ngsave\n";
    int line = 1;
    start_line(out, at, line++);
    for (std::size_t i = 0; i < units.size(); ++i) {
        const std::uint16_t u = units[i];
        const std::uint16_t next = i + 1 < units.size() ? units[i + 1] : 0;
        if (u == 10 || (u == 92 && next == 110)) {
            out += "> show\ngrestore\ngsave\n";
            start_line(out, at, line++);
            if (u == 92) ++i;
        } else if (u == 13) {
        } else if (u == 92 && next == 114) {
            ++i;
        } else {
            append_character(out, u, encoding, map);
        }
    }
    out += "> show\ngrestore\n";
    return out;
}

}  // namespace dotra
