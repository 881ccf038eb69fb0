// What addPage computes from its millimetre arguments before it calls the document API. Pure
// functions, single precision like the Java-facing layer they serve.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace talvo {

// A unit code of addPage: the code handed to the document API, the factor applied to millimetres and
// the word of the verbose lines.
struct JniUnit {
    int apiUnit;
    double factor;
    const char* word;
};

// Codes 1 (dots), 3 (inches), 4 (points); every other code means millimetres and is handed on as 2,
// so that the unscaled millimetre values are read as millimetres.
JniUnit jni_unit(int unitCode);

// A page extent in the selected unit from a window extent in dots: whole millimetres (truncated), times
// the factor, truncated again.
int32_t page_extent(int32_t windowDots, double factor);

struct JniRect {
    float top = 0, left = 0, width = 0, height = 0;
};

// The page decoration in the selected unit, from a drawing area given in millimetres (x, y, width,
// height in the stored origin system). The bottom-left origin (1) measures the area's top as y + height;
// every other origin code is taken as top-left.
struct JniPageGeometry {
    JniRect area;
    JniRect label;  // only top and left
    JniRect logo;
};
JniPageGeometry page_geometry(int origin, float factor, float x, float y, float width, float height);

// A clear-pattern rectangle from {left offset, top offset, width, height} in millimetres, the offsets
// measured right and down from the top-left corner of the drawing area in either origin system.
JniRect clear_area(int origin, const JniPageGeometry& page, float factor, float x,
                   const std::array<float, 4>& r);

// A number as the verbose lines print it: the default stream format, which gives a float at most six
// significant digits and an integer all of its digits.
std::string verbose_number(double value);
std::string verbose_number(int32_t value);

}  // namespace talvo
