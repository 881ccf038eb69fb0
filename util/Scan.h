// Small readers that take numbers from the front of a text the way the C scanf conversions do
// ("%d", "%x" and literal characters), without scanf's undefined behaviour on out-of-range values:
// a decimal that does not fit an int saturates at INT_MIN / INT_MAX, a hex number wraps like strtoul
// and saturates at UINT_MAX.
#pragma once

#include <string_view>

namespace dotra {

// "%d" (or "%<width>d" with width > 0): optional white space, optional sign, at least one digit.
// On success advances text past the number and returns true; on failure leaves text unchanged.
bool scan_decimal(std::string_view& text, int& value, int width = 0);

// "%x" (or "%<width>x"): optional white space, optional sign, optional 0x prefix, hex digits.
bool scan_hex(std::string_view& text, unsigned& value, int width = 0);

// Matches literal characters exactly (no white space skipping), as a scanf format does outside
// its conversions.
bool scan_literal(std::string_view& text, std::string_view literal);

// An integer attribute as the template files write them: "%d" at the start, else the fallback.
int decimal_or(const char* text, int fallback);

}  // namespace dotra
