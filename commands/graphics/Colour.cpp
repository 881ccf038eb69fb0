/*
 * Finds the 60-degree sector of the hue and blends the channels within it.
 */
#include "commands/graphics/Colour.h"

#include <cmath>

namespace dotra {

Rgb hsv_to_rgb(double h, double s, double v) {
    if (s <= 0) return {v, v, v};
    double hh = std::fmod(h, 360.0);
    double sector = std::floor(hh / 60.0);
    double f = (hh - 60.0 * sector) / 60.0;
    double p = v * (1 - s);
    double q = v * (1 - s * f);
    double t = v * (1 - s * (1 - f));
    // An infinite or NaN hue has no valid int sector, so it takes case 0. For h = 90 and s = v =
    // 1, sector 1 and f = 0.5 give (0.5, 1, 0).
    switch (std::isfinite(sector) ? static_cast<int>(sector) : 0) {
        case 0: return {v, t, p};
        case 1: return {q, v, p};
        case 2: return {p, v, t};
        case 3: return {p, q, v};
        case 4: return {t, p, v};
        default: return {v, p, q};
    }
}

}  // namespace dotra
