/*
 * Turns hexadecimal RGB digits into CMYK entries, one line at a time. Value, digit count and entry
 * count live in the object, so an entry may be split between two lines.
 */
#include "mixed/bitmapseparation/Palette.h"

#include <string>

#include "util/HexDigit.h"

namespace dotra {

bool PaletteConverter::convert_line(std::string_view line) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    bool closed = false;
    for (char c : line) {
        if (c == '>') {
            text += '>';
            closed = true;
            break;
        }
        int v = hex_value(c);
        if (v < 0) continue;
        value_ = (value_ << 4) | static_cast<unsigned>(v);
        if (++digits_ < 6) continue;
        // "804020" becomes "7FBFDF00" under k2cmy, "0040607F" under pdfx1a and "00BFDF00" under
        // twocomp.
        auto cmyk = palette_entry(rule_, static_cast<std::uint8_t>(value_ >> 16),
                                  static_cast<std::uint8_t>(value_ >> 8), static_cast<std::uint8_t>(value_));
        for (std::uint8_t b : cmyk) {
            text += kDigits[b >> 4];
            text += kDigits[b & 15];
        }
        value_ = 0;
        digits_ = 0;
        ++entries_;
    }
    text += '\n';
    out_.write_text(text);
    return closed;
}

}  // namespace dotra
