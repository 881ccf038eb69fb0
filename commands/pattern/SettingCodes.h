// Setting pidgets: a number (a colour, a line width, any setting) encoded as a place in the reserved
// area of segment 0, in one of three sizes, and the framed box drawn around it. Pure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace dotra {

// Sizes 0, 1, 2: the area in grid steps and the additions to the pattern offsets.
struct SettingSize {
    int area = 0;
    int add_x = 0, add_y = 0;
};
std::optional<SettingSize> setting_size(long long size);

// Pattern offsets of setting v on shelf f in segment 0, the size's additions included.
struct SettingOffsets {
    std::int64_t pat_x = 0, pat_y = 0;
};
SettingOffsets setting_offsets(long long v, long long shelf, const SettingSize& size);

// The colour of a colour pidget from its attributes (absent ones at their defaults).
struct ColourAttributes {
    double c = 0, m = 0, y = 0;  // y: the leading number of the `y` text
    double r = -1, g = 0, b = 0;
    double h = -1, s = 0, v = 0;
    std::optional<std::string> rgbval;  // six hex digits
};

struct ColourSetting {
    double cyan = 0, magenta = 0, yellow = 0;  // the box's fill
    int red = 0, green = 0, blue = 0;          // R, G, B of the log line
    long long value = 0;                       // the setting number, 0..2097151
};

// Later inputs override earlier ones: c m y, then rgbval (or r g b), then h s v (when h >= 0).
// Unread components of a short rgbval count 0.
ColourSetting resolve_colour(const ColourAttributes& a);

// The box lines: `k` is the box edge over the 4 mm frame, (x, y) the box corner.
std::string setting_box(double x, double y, double k);
std::string colour_box(double cyan, double magenta, double yellow, double x, double y, double k);
// The line sample of a line pidget of the given area at page corner (x, y).
std::string line_sample(double x, double y, int area, long long width);

}  // namespace dotra
