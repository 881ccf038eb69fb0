// Numbers in the PostScript text of the page graphics: fixed decimals, exactly as printf's "%.Nf" writes
// them, without going through a format parser.
#pragma once

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

namespace dotra {

// Room that write_fixed needs for one number.
constexpr std::size_t kFixedNumberRoom = 400;  // the largest double in fixed notation

// Writes value with the given number of decimals at p and returns the end. Up to 5 decimals take the
// quick way; values near a tie of the last decimal and large values go through the library's exact
// conversion.
inline constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

inline char* write_fixed(char* p, double value, int decimals) {
    static constexpr double kScale[] = {1, 10, 100, 1000, 10000, 100000};
    if (decimals >= 0 && decimals <= 5) {
        const double scaled = std::fabs(value) * kScale[decimals];
        // Below 1e9 the product is off the exact one by less than 1e-7, so a fraction that is not within
        // 1e-6 of one half rounds the same way as the exact decimal expansion.
        if (scaled < 1e9) {
            const double whole = std::floor(scaled);
            const double fraction = scaled - whole;
            if (std::fabs(fraction - 0.5) > 1e-6) {
                auto n = static_cast<std::uint32_t>(whole) + (fraction > 0.5 ? 1u : 0u);
                // The length first, then the digits from the end backwards.
                static constexpr std::uint32_t kPower[] = {1, 10, 100, 1000, 10000, 100000};
                int integer_digits = 1;
                for (std::uint32_t rest = n / kPower[decimals]; rest >= 10; rest /= 10) ++integer_digits;
                char* const end = p + std::signbit(value) + integer_digits + (decimals > 0) + decimals;
                char* d = end;
                std::uint32_t integer = n / kPower[decimals], decimal = n % kPower[decimals];
                for (int i = 0; i < decimals; ++i, decimal /= 10)
                    *--d = static_cast<char>('0' + decimal % 10);
                if (decimals > 0) *--d = '.';
                for (; integer >= 100; integer /= 100) {
                    d -= 2;
                    std::memcpy(d, kDigitPairs + 2 * (integer % 100), 2);
                }
                if (integer >= 10) {
                    d -= 2;
                    std::memcpy(d, kDigitPairs + 2 * integer, 2);
                } else {
                    *--d = static_cast<char>('0' + integer);
                }
                if (std::signbit(value)) *--d = '-';
                return end;
            }
        }
    }
    return std::to_chars(p, p + kFixedNumberRoom, value, std::chars_format::fixed, decimals).ptr;
}

inline void append_fixed(std::string& out, double value, int decimals) {
    char buffer[kFixedNumberRoom];
    out.append(buffer, write_fixed(buffer, value, decimals));
}

// The numbers in order with three decimals, each followed by one space.
template <class... Numbers>
void append_fixed3(std::string& out, Numbers... values) {
    char buffer[kFixedNumberRoom * sizeof...(Numbers)];
    char* p = buffer;
    ((p = write_fixed(p, values, 3), *p++ = ' '), ...);
    out.append(buffer, p);
}

}  // namespace dotra
