// The dot grid in page units: the grid step in points and the truncation of lengths to whole steps.
// Shared by everything that places pattern on a page; depends on nothing.
#pragma once

#include <cmath>

namespace dotra {

constexpr double kGridStep = 0.8503937007874016;  // points per grid step (0.3 mm)
constexpr double kDotEpsilon = 0.000001;          // added before truncating points to grid steps

// points -> whole grid steps, truncated toward zero; NaN gives 0 and steps beyond the int range clamp.
inline int to_grid_steps(double points) {
    const double steps = points / kGridStep + kDotEpsilon;
    if (std::isnan(steps)) return 0;
    if (steps >= 2147483647.0) return 2147483647;
    if (steps <= -2147483648.0) return -2147483647 - 1;
    return static_cast<int>(steps);
}

}  // namespace dotra
