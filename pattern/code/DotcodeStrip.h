// The dot layout of a dotcode strip.
//
// A strip is a grid of `thickness` code rows r by L code columns k. Along a row the y-bits are the main
// sequence rotated by a_r; the rotation steps from row to row by the row sequence and the 7 header
// digits, which tell the orientation and the error-correction level. Down a column the x-bits are the
// main sequence rotated by w_k, which carries one base-61 digit per column of the digit stream, and
// two marker values in the begin and the end zone.
//
// A horizontal strip puts code cell (r, k) at page cell (row0 + r, col0 + k); a vertical strip is the
// horizontal one turned a quarter turn clockwise: (row0 + k, col0 + thickness - 1 - r).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "pattern/code/DotcodeMessage.h"

namespace dotra {

struct DotcodeStripShape {
    long long thickness = 33;  // code rows
    long long begin_zone = 10;
    long long end_zone = 10;
    bool vertical = false;
};

using DotcodeHeader = std::array<std::uint8_t, 7>;

constexpr int kDotcodeMaxHeaderNumber = 394;

// e + 2 for a horizontal strip, 392 - e for a vertical one.
constexpr int dotcode_header_number(DotcodeEncoding e, bool vertical) {
    return vertical ? 392 - dotcode_level(e) : dotcode_level(e) + 2;
}
// The 7 header digits h_0..h_6 (each 0..2) of a number 0..394; nothing for other numbers.
std::optional<DotcodeHeader> dotcode_header_digits(int number);

// Column values w_k - 10 z_k - 12 (mod 63) of the zones: -2 in the begin zone, -1 in the end zone.
constexpr int kDotcodeBeginMarker = 61;
constexpr int kDotcodeEndMarker = 62;

// Columns of a strip: begin zone + end zone + digits.
constexpr long long dotcode_strip_length(long long digit_count, const DotcodeStripShape& shape) {
    return shape.begin_zone + shape.end_zone + digit_count;
}

// Rows and columns the strip covers on the page.
constexpr long long dotcode_page_rows(long long length, const DotcodeStripShape& s) {
    return s.vertical ? length : s.thickness;
}
constexpr long long dotcode_page_cols(long long length, const DotcodeStripShape& s) {
    return s.vertical ? s.thickness : length;
}

// Writes the strip of the digit stream (digits 0..60) into cells, a row-major grid of rows x stride
// letters (rows = cells.size() / stride), with its page-oriented top-left cell at (row0, col0); every
// covered cell is overwritten. When the strip does not fit inside the grid, or the shape has a
// negative zone or a thickness below 1, nothing is written and the result is false.
bool write_dotcode_strip(std::span<const std::uint8_t> digits, DotcodeEncoding e,
                         const DotcodeStripShape& shape, std::span<char> cells, long long stride,
                         long long row0, long long col0);

// The strip alone, as page rows of letters (top to bottom).
std::vector<std::string> dotcode_strip_rows(std::span<const std::uint8_t> digits, DotcodeEncoding e,
                                            const DotcodeStripShape& shape);

}  // namespace dotra
