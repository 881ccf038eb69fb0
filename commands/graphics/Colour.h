// Colour conversions shared by the colour command and the colour pidget. Pure: values in, values out.
#pragma once

namespace dotra {

struct Rgb {
    double r = 0, g = 0, b = 0;
};

// HSV -> RGB. h in degrees (callers pass h >= 0; h is taken modulo 360), s and v nominally 0..1; the
// results lie in 0..1 for inputs in range. Nothing is clamped: values outside the range go through the
// formula as they come. s <= 0 gives grey (v, v, v).
Rgb hsv_to_rgb(double h, double s, double v);

}  // namespace dotra
