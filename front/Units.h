// Caller lengths -> model dots. Pure functions: the unit and origin codes are passed in; the
// process-wide settings that hold them live in the document API.
#pragma once

#include <cstdint>

namespace talvo {

// Unit codes of caller lengths.
constexpr int kUnitMillimetres = 2;
constexpr int kUnitInches = 3;
constexpr int kUnitPoints = 4;  // any other code: dots

// Origin codes of caller coordinates.
constexpr int kOriginBottomLeft = 1;  // y grows upward from the bottom of the page
constexpr int kOriginTopLeft = 2;     // any other code behaves like this one

// Dots per caller unit, by unit code.
constexpr double kDotsPerMillimetre = 3.3333332538604736;  // single-precision 10/3
constexpr double kDotsPerInch = 84.66666330231574;
constexpr double kDotsPerPoint = 0.013888888992369175 * kDotsPerInch;

double dots_per_unit(int unit);

// Clamps a wide value into int32; NaN gives 0. Used wherever a computed length is stored.
int32_t saturate_int32(double value);

// trunc(v * factor + 0.5) in double precision, saturated to int32.
int32_t to_dots(float value, int unit);

// A caller rectangle converted to the model: layout top measured from the top of the page.
struct DotRect {
    int32_t top = 0;
    int32_t left = 0;
    int32_t width = 0;
    int32_t height = 0;
};

// Converts (top, left, width, height) on a page pageHeight dots high. With the bottom-left origin the
// caller's top is the height of the top edge above the bottom of the page.
DotRect to_dot_rect(float top, float left, float width, float height, int32_t pageHeight, int origin,
                    int unit);

}  // namespace talvo
