// The pen's view of a dotcode strip: from the letters of the strip's rectangle, as it lies on the page,
// the orientation, the error-correction level of the header and the digit of every column between the
// zones. Unreadable columns give unknown digits; nothing about the message is checked here.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "pattern/code/DotcodeMessage.h"

namespace dotra {

constexpr int kUnknownDigit = -1;

struct DotcodeStripReading {
    bool vertical = false;
    DotcodeEncoding encoding = DotcodeEncoding::raw;
    long long begin_zone = 0, end_zone = 0;  // columns
    std::vector<int> digits;                 // 0..60, or kUnknownDigit
};

// rows: the strip's rectangle top to bottom, one letter per cell (r, u, l, d; anything else, such as a
// blank or '.', counts as unread). A horizontal strip is `thickness` rows deep, a vertical one
// `thickness` columns wide; both orientations are tried. Needs at least 8 code rows (one full cycle of
// the header) and 6 columns; returns nothing when no orientation yields a header that matches it.
std::optional<DotcodeStripReading> read_dotcode_strip(const std::vector<std::string>& rows);

}  // namespace dotra
