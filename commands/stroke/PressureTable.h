// Pen pressure -> stroke width factor, fixed point (65536 = 1.0), for the force values 0..127 a pen
// reports. The factors follow 65536 * (i / 127)^3, held at 1/32 for light pressure.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>

namespace dotra {

inline constexpr std::array<std::uint16_t, 128> kPressureTable = {
    2048,  2048,  2048,  2048,  2048,  2048,  2048,  2048,  2048,  2048,  2048,  2048,  2048,  2048,  2048,
    2048,  2048,  2048,  2048,  2048,  2048,  2048,  2048,  2048,  2048,  2048,  2048,  2048,  2048,  2048,
    2048,  2048,  2048,  2048,  2048,  2048,  2048,  2048,  2048,  2048,  2048,  2205,  2370,  2544,  2725,
    2915,  3114,  3321,  3538,  3764,  3999,  4244,  4499,  4763,  5038,  5323,  5619,  5925,  6243,  6571,
    6911,  7262,  7625,  8000,  8387,  8786,  9198,  9623,  10060, 10510, 10974, 11451, 11942, 12446, 12964,
    13497, 14044, 14606, 15182, 15774, 16381, 17003, 17641, 18294, 18964, 19649, 20350, 21069, 21803, 22555,
    23324, 24110, 24913, 25735, 26574, 27431, 28306, 29200, 30112, 31044, 31994, 32963, 33952, 34961, 35989,
    37037, 38105, 39193, 40302, 41433, 42583, 43755, 44950, 46165, 47402, 48660, 49941, 51243, 52568, 53916,
    55286, 56680, 58097, 59537, 61001, 62488, 64000, 65535,
};

// The table index of a force: truncated toward zero and held to 0..127 (forces beyond the pen's range
// and non-numbers never index outside the table; NaN counts as 0).
inline int pressure_index(double force) {
    if (!(force >= 0)) return 0;
    if (force >= 127) return 127;
    return static_cast<int>(std::trunc(force));
}

}  // namespace dotra
