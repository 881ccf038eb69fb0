// Numbers in the PostScript text of the page graphics: fixed decimals, exactly as printf's "%.Nf" writes
// them, appended to a string without going through a format parser.
#pragma once

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>

namespace dotra {

// value with the given number of decimals (0 to 5 take the quick way; ties and large values go
// through the exact conversion of the library).
inline void append_fixed(std::string& out, double value, int decimals) {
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
                char digits[16];
                char* const end = digits + sizeof digits;
                char* p = end;
                for (int i = 0; i < decimals; ++i, n /= 10) *--p = static_cast<char>('0' + n % 10);
                if (decimals > 0) *--p = '.';
                do *--p = static_cast<char>('0' + n % 10);
                while (n /= 10);
                if (std::signbit(value)) *--p = '-';
                out.append(p, end);
                return;
            }
        }
    }
    char buffer[400];  // room for the largest double in fixed notation
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    out.append(buffer, result.ptr);
}

// The numbers in order, each followed by one space.
template <class... Numbers>
void append_fixed3(std::string& out, Numbers... values) {
    ((append_fixed(out, values, 3), out += ' '), ...);
}

}  // namespace dotra
