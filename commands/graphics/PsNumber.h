// Numbers in the PostScript text of the page graphics: fixed decimals, exactly as printf's "%.Nf" writes
// them, without going through a format parser.
#pragma once

#include <array>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#if defined(__FAST_MATH__)
#error "the number writers rely on exact double arithmetic (no -ffast-math)"
#endif

namespace dotra {

// Room that write_fixed needs for one number.
constexpr std::size_t kFixedNumberRoom = 400;  // the largest double in fixed notation

// The two digits of 0..99.
inline constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Writes value with the given number of decimals at p and returns the end. Up to 5 decimals take the
// quick way; values near a tie of the last decimal and large values go through the library's exact
// conversion.
inline char* write_fixed_general(char* p, double value, int decimals) {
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

// The integers 0..999 as text, each in four characters: the digits, then the count of digits.
inline constexpr auto kSmallIntegers = [] {
    std::array<char, 4000> table{};
    for (int i = 0; i < 1000; ++i) {
        const int digits = i < 10 ? 1 : i < 100 ? 2 : 3;
        for (int d = digits - 1, rest = i; d >= 0; --d, rest /= 10)
            table[4 * i + d] = static_cast<char>('0' + rest % 10);
        table[4 * i + 3] = static_cast<char>(digits);
    }
    return table;
}();

// "." and the three digits of every decimal part 0..999.
inline constexpr auto kPointAndThreeDigits = [] {
    std::array<char, 4000> table{};
    for (int i = 0; i < 1000; ++i) {
        table[4 * i] = '.';
        table[4 * i + 1] = static_cast<char>('0' + i / 100);
        table[4 * i + 2] = static_cast<char>('0' + i / 10 % 10);
        table[4 * i + 3] = static_cast<char>('0' + i % 10);
    }
    return table;
}();

// Writes value as printf's "%.3f" does at p and returns the end; the form of nearly every number of
// the page graphics. Below 1000 and away from a tie of the third decimal without a branch on the
// digits: sign, integer part and decimals are each one copy from a table, none beyond the number's end.
[[gnu::always_inline]] inline char* write_fixed3(char* p, double value) {
    const double scaled = std::fabs(value) * 1000;
    // The product is off the exact one by less than 1e-9 here, so a product that is not within 1e-6 of
    // a tie rounds the same way as the exact decimal expansion. Adding and taking away 2^52 rounds it
    // to the nearest integer; the distance to that is exact.
    if (scaled < 999999) {
        constexpr double kIntegerStep = 0x1p52;  // the doubles from here on are integers
        static_assert(FLT_EVAL_METHOD == 0, "the rounding needs double arithmetic in double precision");
        const double nearest = (scaled + kIntegerStep) - kIntegerStep;
        if (std::fabs(scaled - nearest) < 0.5 - 1e-6) {
            const auto n = static_cast<std::uint32_t>(nearest);
            const std::uint32_t integer = n / 1000, decimal = n - integer * 1000;
            *p = '-';
            p += std::signbit(value);
            const char* digits = kSmallIntegers.data() + 4 * integer;
            std::memcpy(p, digits, 4);
            p += digits[3];
            std::memcpy(p, kPointAndThreeDigits.data() + 4 * decimal, 4);
            return p + 4;
        }
    }
    return write_fixed_general(p, value, 3);
}

inline char* write_fixed(char* p, double value, int decimals) {
    return decimals == 3 ? write_fixed3(p, value) : write_fixed_general(p, value, decimals);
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
    ((p = write_fixed3(p, values), *p++ = ' '), ...);
    out.append(buffer, p);
}

}  // namespace dotra
