/*
 * Converts addPage's millimetre arguments into the chosen unit: jni_unit supplies the factor,
 * page_geometry places the area and its decoration, and clear_area then builds on that area's
 * already scaled top.
 */
#include "front/JniPage.h"

#include <cmath>
#include <sstream>

#include "front/Units.h"

namespace talvo {

JniUnit jni_unit(int unitCode) {
    switch (unitCode) {
        case 1: return {1, 3.33333333, " talvo dots"};
        case 3: return {3, 0.0393700787, " inches"};
        case 4: return {4, 2.83464567, " points"};
        default: return {2, 1.0, " mm"};
    }
}

int32_t page_extent(int32_t windowDots, double factor) {
    // A dot counts as 0.3 mm. For 1005 dots, 301.5 becomes 301 mm, and the inch factor turns that
    // into 11.85, returned as 11.
    const double millimetres = std::trunc(windowDots * 0.3);
    return saturate_int32(millimetres * factor);
}

JniPageGeometry page_geometry(int origin, float f, float x, float y, float width, float height) {
    JniPageGeometry g;
    g.area.top = (origin == 1 ? y + height : y) * f;
    g.area.left = x * f;
    g.area.width = width * f;
    g.area.height = height * f;
    g.label.top = (y + 6) * f;
    g.label.left = (x + 4) * f;
    g.logo.top = (y - 20) * f;
    // The logo's right edge ends 11 mm inside the area's: with x 10 and width 100 it spans 79 to
    // 99, and the area ends at 110.
    g.logo.left = (x + width - 31) * f;
    g.logo.width = 20 * f;
    g.logo.height = 30 * f;
    return g;
}

JniRect clear_area(int origin, const JniPageGeometry& page, float f, float x, const std::array<float, 4>& r) {
    JniRect c;
    // The top offset runs down from the drawing area's top: against y with the bottom-left origin.
    c.top = origin == 1 ? page.area.top - r[1] * f : page.area.top + r[1] * f;
    c.left = x * f + r[0] * f;
    c.width = r[2] * f;
    c.height = r[3] * f;
    return c;
}

std::string verbose_number(double value) {
    std::ostringstream text;
    text << value;
    return text.str();
}

std::string verbose_number(int32_t value) { return std::to_string(value); }

}  // namespace talvo
