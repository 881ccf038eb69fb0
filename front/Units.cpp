/*
 * Turns caller lengths and rectangles into whole model dots: the unit code picks a factor, the
 * scaled length is rounded, and a shared clamp keeps every result within int32.
 */
#include "front/Units.h"

#include <cmath>
#include <limits>

namespace talvo {

double dots_per_unit(int unit) {
    switch (unit) {
        case kUnitMillimetres: return kDotsPerMillimetre;
        case kUnitInches: return kDotsPerInch;
        case kUnitPoints: return kDotsPerPoint;
        default: return 1.0;
    }
}

int32_t saturate_int32(double value) {
    // NaN must go first: it fails both comparisons below and would reach a cast that is undefined
    // for it.
    if (std::isnan(value)) return 0;
    if (value >= static_cast<double>(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    if (value <= static_cast<double>(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);  // truncates toward zero
}

int32_t to_dots(float value, int unit) {
    return saturate_int32(static_cast<double>(value) * dots_per_unit(unit) + 0.5);
}

DotRect to_dot_rect(float top, float left, float width, float height, int32_t pageHeight, int origin,
                    int unit) {
    DotRect r;
    r.width = to_dots(width, unit);
    r.height = to_dots(height, unit);
    r.left = to_dots(left, unit);
    const int32_t t = to_dots(top, unit);
    // Subtracting in double cannot overflow before the clamp. With pageHeight 1000 and a top of
    // 900 dots, the result is 100.
    r.top = origin == kOriginBottomLeft ? saturate_int32(static_cast<double>(pageHeight) - t) : t;
    return r;
}

}  // namespace talvo
