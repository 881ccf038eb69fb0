/*
 * Turns a pidget's box and labels into PostScript strings. The largest part lays out a keyboard
 * row: it walks the keys from left to right, merges neighbours with equal base labels, frames each
 * group and places its labels as vector symbols or Helvetica text. Margins and text sizes follow
 * from the box height, key widths from the box width. The strings use short operators such as mt,
 * tr and pop4, which the surrounding PostScript has to define.
 */
#include "commands/graphics/PidgetGraphicText.h"

#include <cstdlib>

#include "commands/graphics/KeySymbols.h"
#include "commands/graphics/Shapes.h"
#include "lib/tools/TextFormat.h"

namespace dotra {

namespace {

bool capital_of(unsigned char upper, unsigned char lower) {
    if (upper == 0xC4) return lower == 0xE4;
    if (upper == 0xC5) return lower == 0xE5;
    if (upper == 0xD6) return lower == 0xF6;
    // The sum is an int and cannot wrap: 'A' (65) gives 97, which is 'a', while 0xF0 gives 272 and
    // equals no byte.
    return upper + 32 == lower;
}

}  // namespace

const std::optional<std::string>& KeyRowLabels::at(int level, int key) const {
    static const std::optional<std::string> absent;
    if (level < 0 || key < 0 || key >= key_count) return absent;
    // With 14 keys, level 2 of key 3 is slot 2 * 14 + 3 = 31. A level beyond the table is caught
    // by the size test below.
    const std::size_t index = static_cast<std::size_t>(level) * static_cast<std::size_t>(key_count) + key;
    return index < labels.size() ? labels[index] : absent;
}

bool case_pair(const std::optional<std::string>& upper, const std::optional<std::string>& lower) {
    if (!upper && !lower) return true;
    if (!upper || !lower) return false;
    if (*upper == *lower) return true;
    for (std::size_t i = 0; i < upper->size() && i < lower->size(); ++i)
        if (!capital_of(static_cast<unsigned char>((*upper)[i]), static_cast<unsigned char>((*lower)[i])))
            return false;
    return true;
}

std::string rounded_frame(double x, double y, double w, double h, double r, double lw) {
    // The path starts on the left edge, r above the corner, and the fourth arc ends at that same
    // point. Each arcto leaves four numbers on the stack, hence the pop4 after it.
    std::string s = format_text("newpath %.3f %.3f mt ", x, y + r);
    s += format_text("%.3f setlinewidth ", lw);
    s += format_text("%.3f %.3f %.3f %.3f %.3f arcto pop4 ", x, y + h, x + w, y + h, r);
    s += format_text("%.3f %.3f %.3f %.3f %.3f arcto pop4 ", x + w, y + h, x + w, y, r);
    s += format_text("%.3f %.3f %.3f %.3f %.3f arcto pop4 ", x + w, y, x, y, r);
    s += format_text("%.3f %.3f %.3f %.3f %.3f arcto pop4 ", x, y, x, y + h, r);
    return s + "stroke\n";
}

std::string selection_frame(const PidgetBox& box) {
    return pidgetbox_postscript(box.x, box.y, box.width, box.height);
}

std::string graphic_call(std::string_view identifier, double x_offset, double y_offset, double width,
                         double height, const PidgetBox& box) {
    const double sx = width != 0 ? box.width / width : 1, sy = height != 0 ? box.height / height : 1;
    // A box of size 0 would give scale 0 and no inverse; keep such a graphic at its own size.
    const double ux = sx != 0 ? sx : 1, uy = sy != 0 ? sy : 1;
    // PostScript applies the last transformation to a point first. With offset 10, width 50 and a
    // box at 200 that is 100 wide, the scale is 2: 10 moves to 110, scales to 220 and shifts by
    // -20 to 200.
    return format_text("save %.3f %.3f tr %.3f %.3f scale %.3f %.3f tr %s restore\n", -x_offset * ux,
                       -y_offset * uy, ux, uy, box.x / ux, box.y / uy, std::string(identifier).c_str());
}

std::string key_label(std::string_view label, double x, double y, double fs) {
    std::string s = format_text("/Helvetica ffi %.3f fsc fst\n", fs);
    s += format_text("%.3f %.3f mt (", x, y);
    int breaks = 0;
    for (std::size_t i = 0; i < label.size(); ++i) {
        const char c = label[i];
        const bool escaped_break = c == '\\' && i + 1 < label.size() && label[i + 1] == 'n';
        if (c == '\n' || escaped_break) {
            ++breaks;
            s += ") show\n";
            // Each line is a string of its own, measured from the first baseline: y 20 and size 6
            // put the second line at 14.
            s += format_text("%.3f %.3f mt (", x, y - breaks * fs);
            // Steps over the 'n' of the two-character break, which would otherwise be shown.
            if (escaped_break) ++i;
        } else if (c == '\r') {
            continue;
        } else if (c == '(' || c == ')') {
            s += '\\';
            s += c;
        } else if (c == '\\') {
            s += "\\\\";
        } else {
            s += c;
        }
    }
    return s + ") show\n";
}

std::optional<std::string> key_symbol(std::string_view label, double x, double y, double s) {
    // A scale of 0 has to stop here, since x and y are divided by it below.
    if (label.size() != 1 || s == 0) return std::nullopt;
    for (const auto& symbol : key_symbols::kKeySymbols) {
        if (label[0] != symbol.byte) continue;
        // The same three steps as in graphic_call bring the symbol's origin (tx, ty) to (x, y).
        std::string out = format_text("save %.3f %.3f tr %.3f %.3f scale %.3f %.3f tr\n", -symbol.tx * s,
                                      -symbol.ty * s, s, s, x / s, y / s);
        return out + symbol.postscript + "restore\n";
    }
    return std::nullopt;
}

int keyboard_row_number(std::string_view selector) {
    constexpr std::string_view prefix = "KeyboardRow";
    if (!selector.starts_with(prefix)) return 1;
    const std::string rest(selector.substr(prefix.size()));
    char* end = nullptr;
    // Reading stops at the first non-digit, so "KeyboardRow12b" gives 12. The limits below keep
    // the value within int, also after the caller subtracts 1.
    const long v = std::strtol(rest.c_str(), &end, 10);
    if (end == rest.c_str() || v < -1000000 || v > 1000000) return 1;
    return static_cast<int>(v);
}

std::string keyboard_row(std::string_view selector, int page, const PidgetBox& box,
                         const KeyRowLabels& labels) {
    std::string s = format_text("%%%s, page:%d\n", std::string(selector).c_str(), page);
    const int keys = labels.key_count;
    if (keys <= 0) return s;
    const double h = box.height, kw = box.width / keys, margin = h / 20;
    // The step is at the end of the body, where i jumps past the whole group of merged slots.
    for (int i = 0; i < keys;) {
        const auto& base = labels.at(0, i);
        int j = i + 1;
        // An absent base label never merges; its slot stays blank but keeps its width.
        if (base)
            while (j < keys && labels.at(0, j) && *labels.at(0, j) == *base) ++j;
        const int n = j - i;
        if (base && !base->empty()) {
            s += rounded_frame(box.x + margin + i * kw, box.y + margin, n * kw - 2 * margin, h - 2 * margin,
                               h / 10, h / 40);
            // A letter key shows only its capital, larger. For h = 16 that is size 10 at (2, 6)
            // from the key's corner; otherwise levels 0 to 3 are size 6.5 at (2, 2), (2, 9), (7,
            // 2) and (7, 9).
            const bool same = case_pair(labels.at(1, i), base);
            for (int level = same ? 1 : 0; level <= 3; ++level) {
                const auto& label = labels.at(level, i);
                if (!label) continue;
                const double fs = same && level == 1 ? h * 10 / 16 : h * 6.5 / 16;
                const double lx =
                    box.x + i * kw + (level >= 2 ? h * 7 / 16 + (same ? h * 2 / 16 : 0) : h * 2 / 16);
                const double ly =
                    box.y + (level == 1 || level == 3 ? h * 9 / 16 - (same ? h * 3 / 16 : 0) : h * 2 / 16);
                // A height of 16 grid steps draws symbols at scale 1. At height 0 no symbol comes
                // back, and the test below keeps the symbol bytes from being shown as text.
                if (const auto symbol = key_symbol(*label, lx, ly, box.height_steps / 16.0))
                    s += *symbol;
                else if (label->size() != 1 || (*label != "\x08" && *label != "\x01" && *label != "\x05"))
                    s += key_label(*label, lx, ly, fs);
            }
        }
        i = j;
    }
    return s;
}

}  // namespace dotra
