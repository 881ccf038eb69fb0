/*
 * Reads numbers and literal text from the front of a string_view and moves the view past what was
 * read. field_of skips white space and limits the characters a number may use; scan_decimal and
 * scan_hex then take sign and digits from that field. View and value change only after a digit was
 * found, so a caller can try another reader on the same text after a failure.
 */
#include "util/Scan.h"

#include <climits>
#include <cstdint>

namespace dotra {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The -1 for any other character ends the digit loop in scan_hex.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Skips white space (not counted in a conversion's width) and returns the characters the
// conversion may look at.
std::string_view field_of(std::string_view text, int width, std::size_t& skipped) {
    skipped = 0;
    while (skipped < text.size() && is_space(text[skipped])) ++skipped;
    std::string_view field = text.substr(skipped);
    if (width > 0 && field.size() > static_cast<std::size_t>(width)) field = field.substr(0, width);
    return field;
}

}  // namespace

bool scan_decimal(std::string_view& text, int& value, int width) {
    std::size_t skipped = 0;
    const std::string_view field = field_of(text, width, skipped);
    std::size_t i = 0;
    bool negative = false;
    if (i < field.size() && (field[i] == '+' || field[i] == '-')) negative = field[i++] == '-';
    const std::size_t first_digit = i;
    std::int64_t magnitude = 0;
    for (; i < field.size() && field[i] >= '0' && field[i] <= '9'; ++i) {
        // Stops growing beyond 2^40, far outside the int range, so a long run of digits cannot
        // overflow; the remaining digits are still consumed.
        if (magnitude <= INT64_C(1) << 40) magnitude = magnitude * 10 + (field[i] - '0');
    }
    if (i == first_digit) return false;
    const std::int64_t signed_value = negative ? -magnitude : magnitude;
    value = signed_value > INT_MAX   ? INT_MAX
            : signed_value < INT_MIN ? INT_MIN
                                     : static_cast<int>(signed_value);
    text.remove_prefix(skipped + i);
    return true;
}

bool scan_hex(std::string_view& text, unsigned& value, int width) {
    std::size_t skipped = 0;
    const std::string_view field = field_of(text, width, skipped);
    std::size_t i = 0;
    bool negative = false;
    if (i < field.size() && (field[i] == '+' || field[i] == '-')) negative = field[i++] == '-';
    // The prefix counts only when a hex digit follows it within the field: "0x1F" gives 31, while
    // "0xg" reads the 0 and leaves "xg".
    if (i + 2 < field.size() && field[i] == '0' && (field[i + 1] == 'x' || field[i + 1] == 'X') &&
        hex_digit(field[i + 2]) >= 0) {
        i += 2;
    }
    const std::size_t first_digit = i;
    std::uint64_t magnitude = 0;
    for (; i < field.size() && hex_digit(field[i]) >= 0; ++i) {
        if (magnitude <= UINT32_MAX) magnitude = magnitude * 16 + static_cast<unsigned>(hex_digit(field[i]));
    }
    if (i == first_digit) return false;
    // Saturates before the sign is applied, and the negation then wraps: "-1" gives UINT_MAX,
    // "-FFFFFFFFF" gives 1.
    if (magnitude > UINT32_MAX) magnitude = UINT32_MAX;
    value = static_cast<unsigned>(negative ? 0u - static_cast<std::uint32_t>(magnitude) : magnitude);
    text.remove_prefix(skipped + i);
    return true;
}

bool scan_literal(std::string_view& text, std::string_view literal) {
    if (!text.starts_with(literal)) return false;
    text.remove_prefix(literal.size());
    return true;
}

// Text after the number is ignored, so "12px" gives 12.
int decimal_or(const char* text, int fallback) {
    if (!text) return fallback;
    std::string_view view(text);
    int value = 0;
    return scan_decimal(view, value) ? value : fallback;
}

}  // namespace dotra
