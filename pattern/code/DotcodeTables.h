// Constant tables of the dotcode strip.
#pragma once

#include <array>
#include <cstdint>

namespace dotra::dotcode_tables {

// Row sequence: 63 digits 0..2 that step the rotation of the rows' y-bits from row to row.
constexpr std::array<std::uint8_t, 63> kRowSequence = {
    0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 1, 1, 0, 0, 1, 2, 0, 0, 2, 1, 0, 0, 2, 2, 0, 1, 0, 1, 1, 1, 0,
    1, 2, 1, 0, 2, 1, 2, 0, 1, 2, 2, 0, 2, 2, 2, 1, 1, 1, 1, 2, 1, 1, 2, 2, 1, 2, 1, 2, 2, 2, 2,
};

// Header table: turns a header number into 7 digits 0..2 (rows i, columns b).
constexpr int kHeaderTable[7][7] = {
    {1, 0, 0, 0, 0, 0, 0},           {1, 1, 0, 0, 0, 0, 1},      {3, 2, 1, 0, 0, 1, 2},
    {7, 6, 3, 1, 1, 3, 6},           {19, 16, 10, 5, 5, 10, 16}, {51, 45, 31, 20, 20, 31, 45},
    {141, 127, 96, 71, 71, 96, 127},
};

// Letters by x-bit + 2 * y-bit, for a horizontal and a vertical strip.
constexpr const char* kHorizontalLetters = "ulrd";
constexpr const char* kVerticalLetters = "rudl";

}  // namespace dotra::dotcode_tables
