// Truncation toward zero of a double into an integer, defined for every input: NaN gives 0 and values
// beyond the integer's range are clamped (a plain cast would be undefined there).
#pragma once

#include <cmath>
#include <limits>

namespace dotra {

template <class Integer>
Integer trunc_to(double value) {
    if (std::isnan(value)) return 0;
    // The limits as doubles: max() rounds up to a power of two, so ">=" catches everything past it.
    if (value >= static_cast<double>(std::numeric_limits<Integer>::max()))
        return std::numeric_limits<Integer>::max();
    if (value <= static_cast<double>(std::numeric_limits<Integer>::min()))
        return std::numeric_limits<Integer>::min();
    return static_cast<Integer>(value);
}

inline int trunc_int(double value) { return trunc_to<int>(value); }
inline long long trunc_long(double value) { return trunc_to<long long>(value); }

}  // namespace dotra
