// Truncation toward zero of a double into an int, defined for every input: NaN gives 0 and values
// beyond the int range are clamped (a plain cast would be undefined there).
#pragma once

#include <cmath>
#include <limits>

namespace dotra {

inline int trunc_int(double value) {
    if (std::isnan(value)) return 0;
    if (value >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    if (value <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
    return static_cast<int>(value);
}

}  // namespace dotra
