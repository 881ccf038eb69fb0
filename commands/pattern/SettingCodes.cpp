/*
 * Turns setting values and colour attributes into pattern offsets, and writes the PostScript that
 * draws their boxes. setting_offsets splits a 21-bit value into a place on the pattern plane,
 * shifted by the size entry; resolve_colour packs a colour into a value of the same width.
 */
#include "commands/pattern/SettingCodes.h"

#include <cmath>
#include <cstdio>

#include "commands/graphics/Colour.h"
#include "lib/Truncate.h"
#include "lib/tools/TextFormat.h"
#include "util/Scan.h"

namespace dotra {

namespace {

constexpr double kStep = 0.8503937007874016;

// trunc(value * 255) as a 32-bit integer.
int channel(double value) { return trunc_int(value * 255); }

}  // namespace

std::optional<SettingSize> setting_size(long long size) {
    switch (size) {
        case 0: return SettingSize{62, 0, 33};
        case 1: return SettingSize{75, 62, 27};
        case 2: return SettingSize{85, 137, 22};
        default: return std::nullopt;
    }
}

// Bits 0-4 pick the column, 5-10 the row and 11-20 the 8192-wide block; higher bits are dropped.
// For v = 2081 each part is 1, so pat_x is 8192 + 254 + 32 + add_x.
SettingOffsets setting_offsets(long long v, long long shelf, const SettingSize& size) {
    SettingOffsets o;
    o.pat_x = (v / 2048) % 1024 * 8192 + v % 32 * 254 + 32 + size.add_x;
    o.pat_y = shelf * 8192 + (v / 32) % 64 * 127 + 32 + size.add_y;
    return o;
}

ColourSetting resolve_colour(const ColourAttributes& a) {
    ColourSetting out;
    out.cyan = a.c;
    out.magenta = a.m;
    out.yellow = a.y;
    // A negative c, r or h marks that colour model as absent; later models override earlier ones,
    // so HSV beats RGB, which beats CMY.
    if (out.cyan >= 0) {
        out.red = channel(1 - out.cyan);
        out.green = channel(1 - out.magenta);
        out.blue = channel(1 - out.yellow);
    }
    double r = a.r, g = a.g, b = a.b;
    if (a.rgbval) {
        unsigned bytes[3] = {0, 0, 0};
        std::string_view rest(*a.rgbval);
        int read = 0;  // bytes read, as "%2x%2x%2x" counts them
        for (unsigned& byte : bytes) {
            if (!scan_hex(rest, byte, 2)) break;
            ++read;
        }
        // With no readable byte, r = -1 discards a.r too and leaves the CMY result; "ff" alone
        // gives pure red.
        r = read >= 1 ? bytes[0] / 255.0 : -1;
        g = bytes[1] / 255.0;
        b = bytes[2] / 255.0;
    }
    if (a.h >= 0) {
        const Rgb rgb = hsv_to_rgb(a.h, a.s, a.v);
        r = rgb.r, g = rgb.g, b = rgb.b;
    }
    if (r >= 0) {
        out.cyan = 1 - r;
        out.magenta = 1 - g;
        out.yellow = 1 - b;
        out.red = channel(r);
        out.green = channel(g);
        out.blue = channel(b);
    }
    // Each channel gives the seven upper bits of its low byte (bitwise and on the 32-bit value).
    const auto bits = [](int c) { return static_cast<long long>(static_cast<std::uint32_t>(c) & 254u); };
    // Red lands in bits 14-20, green in 7-13, blue in 0-6.
    out.value = bits(out.red) * 8192 + bits(out.green) * 64 + bits(out.blue) / 2;
    return out;
}

std::string setting_box(double x, double y, double k) {
    return format_text("save %.3f %.3f tr %.3f %.3f scale selbox restore\n", x, y, k, k);
}

std::string colour_box(double cyan, double magenta, double yellow, double x, double y, double k) {
    return format_text("save %.3f %.3f %.3f 0 scmykF %.3f %.3f tr %.3f %.3f scale fselbox restore\n", cyan,
                       magenta, yellow, x, y, k, k);
}

std::string line_sample(double x, double y, int area, long long width) {
    // The diagonal keeps 29 steps clear at both ends: area 75 leaves 17.
    const double d = (area - 58) * kStep;
    return format_text(
        "save 1 1 0 0 scmykF %.3f %.3f mt %.3f %.3f rlineto %.3f setlinewidth stroke restore\n",
        x + 24.661417322834648, y + 24.661417322834648, d, d, static_cast<double>(width) * kStep / 8);
}

}  // namespace dotra
