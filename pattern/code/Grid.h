// The dot grid in page units: the grid step in points and the truncation of lengths to whole steps.
// Shared by everything that places pattern on a page; depends on nothing.
#pragma once

namespace dotra {

constexpr double kGridStep = 0.8503937007874016;  // points per grid step (0.3 mm)
constexpr double kDotEpsilon = 0.000001;          // added before truncating points to grid steps

// points -> whole grid steps, truncated toward zero.
inline int to_grid_steps(double points) { return static_cast<int>(points / kGridStep + kDotEpsilon); }

}  // namespace dotra
