/*
 * Turns the dot parameters of a page into the geometry its font is drawn with, and builds the text
 * of the page label. resolve_dot_geometry settles scale, centring and origin; label_summary then
 * names what differs from nominal, and expand_label_format can place that summary in a label.
 */
#include "commands/pattern/DotGeometry.h"

#include <cmath>
#include <cstdio>

#include "lib/Truncate.h"

namespace dotra {

namespace {

constexpr double kNominalGridMm = 0.3;
constexpr double kTolerance = 0.000001;  // millimetres

// " <tag> <micrometres>" when value differs from nominal.
void name_if_off(std::string& out, const char* tag, double value, double nominal) {
    if (std::fabs(value - nominal) <= kTolerance) return;
    char text[64];
    // Micrometres, truncated; the tiny bias keeps 0.06 mm read back from points at 60, not 59.
    std::snprintf(text, sizeof text, " %s %d", tag, trunc_int(value * 1000 + 1e-6));
    out += text;
}

}  // namespace

DotGeometry resolve_dot_geometry(const DotParameters& p) {
    DotGeometry g;
    g.grid = p.grid;
    g.offset = p.offset;
    g.rad = p.rad;
    g.rad2 = p.rad2;
    g.dpi = p.dpi;
    if (p.dpi > 0) {
        // At 600 dpi a nominal step is 7.087 pixels, rounded to 7, so the snapped scale is
        // 0.98778.
        const double pixels = p.dpi * kNominalGridMm / 25.4;  // printer pixels per nominal step
        double whole = std::trunc(pixels + 0.5);
        if (whole < 1) whole = 1;  // below 42 dpi the rounding would give no pixel at all
        const double snapped = whole / pixels;
        // Half a printer pixel, divided by the scale that will multiply it again: 0.02143 at 600
        // dpi, which puts the centre of a 7-pixel step at 3 pixels instead of 3.5.
        g.correction = p.dotcenter != 1.0 ? 25.4 / (2 * p.dpi) / snapped : 0;
        g.dotscale = p.dotscale.value_or(snapped);
        g.grid_space_um = g.dotscale * 300;
        // 600 dpi gives 296.3 and passes; 300 dpi rounds 3.54 pixels to 4, giving 338.7, out of
        // range.
        g.grid_space_out_of_range = !(g.grid_space_um > 294 && g.grid_space_um < 306);
        g.origin_shift = 0;
    } else {
        g.dotscale = p.dotscale.value_or(1.0);
        g.grid_space_um = g.dotscale * 300;
        g.correction = 0;
        // Cancels half_grid, so an undisplaced dot of the first column lies at x = 0.
        g.origin_shift = -g.grid / 2;
    }
    return g;
}

std::string label_summary(const DotGeometry& g) {
    std::string out;
    if (g.dotscale == 1.0 && g.grid == kNominalGridMm && g.dpi == 0) {
        out = "O";
        name_if_off(out, "O", g.offset, 0.05);
        name_if_off(out, "R", g.rad, 0.04);
        name_if_off(out, "R2", g.rad2, 0.06);
        return out;
    }
    // The nominal radii are smaller here, so default radii at 600 dpi give "L R 40 R2 60".
    out = "L";
    name_if_off(out, "G", g.grid, 0.3);
    name_if_off(out, "O", g.offset, 0.05);
    name_if_off(out, "R", g.rad, 0.03);
    name_if_off(out, "R2", g.rad2, 0.045);
    if (g.dpi != 600) {
        char text[32];
        std::snprintf(text, sizeof text, " D %d", trunc_int(g.dpi));
        out += text;
    }
    return out;
}

std::string expand_label_format(std::string_view format, std::string_view address, std::string_view mode,
                                std::string_view summary) {
    const std::string_view texts[] = {address, mode, summary};
    std::size_t next = 0;
    std::string out;
    for (std::size_t i = 0; i < format.size(); ++i) {
        // A percent sign at the end, or before any other character, is copied unchanged.
        if (format[i] == '%' && i + 1 < format.size()) {
            if (format[i + 1] == 's') {
                if (next < 3) out += texts[next++];
                ++i;
                continue;
            }
            if (format[i + 1] == '%') {
                out += '%';
                ++i;
                continue;
            }
        }
        out += format[i];
    }
    return out;
}

}  // namespace dotra
