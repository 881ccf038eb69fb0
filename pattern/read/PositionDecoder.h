// The position a pen computes from a 6 x 6 block of dots, by the properties of the code alone: every
// run of 6 bits of the main sequence and every run of 5 digits of a secondary sequence occurs once, and
// the secondary sequences' lengths are coprime. Independent of generate_pattern.
//
// decode_position is the plain reading, searching the sequences; WindowDecoder gives the same answers
// from lookup tables, fast enough for every window of a page.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "pattern/code/PatternSequences.h"

namespace dotra::read {

struct Position {
    long long x = 0, y = 0;
    int sx = 0, sy = 0;
    bool operator==(const Position&) const = default;
};

inline void PrintTo(const Position& p, std::ostream* os) {
    *os << "(" << p.x << ", " << p.y << ") sections (" << p.sx << ", " << p.sy << ")";
}

namespace pen_detail {

using namespace dotra::pattern_tables;

// Where a cyclic run starts in a sequence, or -1.
template <std::size_t N>
int run_start(const std::array<std::uint8_t, N>& seq, const std::vector<int>& run) {
    for (std::size_t start = 0; start < N; ++start) {
        bool match = true;
        for (std::size_t k = 0; k < run.size() && match; ++k) match = seq[(start + k) % N] == run[k];
        if (match) return static_cast<int>(start);
    }
    return -1;
}

// The number that is r[k] modulo m[k] for each k (moduli coprime).
inline long long chinese_remainder(const std::vector<long long>& r, const std::vector<long long>& m) {
    long long value = 0, modulus = 1;
    for (std::size_t k = 0; k < r.size(); ++k) {
        while (value % m[k] != r[k]) value += modulus;  // at most m[k] steps
        modulus *= m[k];
    }
    return value;
}

// Line number t from the rotations of six consecutive lines (x-bits of columns, or y-bits of rows).
inline std::optional<long long> line_of(const std::array<int, 6>& rotation) {
    std::array<std::vector<int>, 4> digits;
    for (int i = 0; i < 5; ++i) {
        const int v = ((rotation[i + 1] - rotation[i]) % 63 + 63) % 63 - 5;
        if (v < 0 || v > 53) return std::nullopt;
        digits[0].push_back(v % 3);
        digits[1].push_back(v / 3 % 3);
        digits[2].push_back(v / 9 % 2);
        digits[3].push_back(v / 18);
    }
    const int p1 = run_start(kA1, digits[0]), p2 = run_start(kA2, digits[1]), p3 = run_start(kA3, digits[2]),
              p4 = run_start(kA4, digits[3]);
    if (p1 < 0 || p2 < 0 || p3 < 0 || p4 < 0) return std::nullopt;
    return chinese_remainder({p1, p2, p3, p4}, {236, 233, 31, 241});
}

// S(t, 0): the sum of the first t differences, counted the slow way over the cycles of the sequences.
inline int shift_from_origin(long long t) {
    // Whole cycles contribute their sums; the rest is summed digit by digit.
    long long sum = 5 * t;
    sum += (t / 236) * kA1Sum + 3 * (t / 233) * kA2Sum + 9 * (t / 31) * kA3Sum + 18 * (t / 241) * kA4Sum;
    for (long long k = 0; k < t % 236; ++k) sum += kA1[k];
    for (long long k = 0; k < t % 233; ++k) sum += 3 * kA2[k];
    for (long long k = 0; k < t % 31; ++k) sum += 9 * kA3[k];
    for (long long k = 0; k < t % 241; ++k) sum += 18 * kA4[k];
    return static_cast<int>(sum % 63);
}

}  // namespace pen_detail

// rows: 6 strings of at least 6 letters (r u l d), top to bottom; the block's top-left dot is decoded.
inline std::optional<Position> decode_position(const std::vector<std::string>& rows) {
    using namespace pen_detail;
    if (rows.size() < 6) return std::nullopt;
    int bits[6][6][2];  // [row][col][x-bit, y-bit]
    for (int j = 0; j < 6; ++j)
        for (int i = 0; i < 6; ++i) {
            if (rows[j].size() < 6) return std::nullopt;
            switch (rows[j][i]) {
                case 'u': bits[j][i][0] = 0, bits[j][i][1] = 0; break;
                case 'r': bits[j][i][0] = 0, bits[j][i][1] = 1; break;
                case 'l': bits[j][i][0] = 1, bits[j][i][1] = 0; break;
                case 'd': bits[j][i][0] = 1, bits[j][i][1] = 1; break;
                default: return std::nullopt;
            }
        }
    std::array<int, 6> column_rotation{}, row_rotation{};
    for (int k = 0; k < 6; ++k) {
        std::vector<int> down, along;
        for (int n = 0; n < 6; ++n) {
            down.push_back(bits[n][k][0]);
            along.push_back(bits[k][n][1]);
        }
        column_rotation[k] = run_start(kMain, down);
        row_rotation[k] = run_start(kMain, along);
        if (column_rotation[k] < 0 || row_rotation[k] < 0) return std::nullopt;
    }
    const auto x = line_of(column_rotation), y = line_of(row_rotation);
    if (!x || !y) return std::nullopt;
    Position p{*x, *y, 0, 0};
    // Column rotation = S(X, sx) + Y = S(X, 0) + sx + Y (mod 63); likewise for the rows.
    p.sx = static_cast<int>(((column_rotation[0] - shift_from_origin(p.x) - p.y) % 63 + 63) % 63);
    p.sy = static_cast<int>(((row_rotation[0] - shift_from_origin(p.y) - p.x) % 63 + 63) % 63);
    return p;
}

// Table-driven decoding. Letters become codes: x-bit | y-bit << 1 (u 0, l 1, r 2, d 3).
class WindowDecoder {
  public:
    WindowDecoder();

    // Start of a run of 6 main-sequence bits (bit k of run is bit k of the sequence from the start), or
    // -1 for the one run that never occurs.
    int main_run_start(unsigned run) const { return main_run_[run & 63]; }

    // Line number from the rotations of six consecutive lines; nullopt when a difference is out of
    // range or a digit run does not occur.
    std::optional<long long> line_of(const int rotation[6]) const;

    // S(t, 0) in O(1).
    int shift_from_origin(long long t) const;

    // Position and sections of the window whose column rotations (x-bits) are columns[0..5] and row
    // rotations (y-bits) rows[0..5].
    std::optional<Position> decode(const int columns[6], const int rows[6]) const;

    // The same from 6 rows of letters (as decode_position).
    std::optional<Position> decode_letters(const std::vector<std::string>& rows) const;

  private:
    std::array<std::int8_t, 64> main_run_{};
    std::array<std::array<std::int16_t, 243>, 4> digit_run_{};  // base-3 value of 5 digits -> start
    std::array<std::vector<int>, 4> prefix_;                    // prefix sums of each sequence
    std::array<long long, 4> crt_{};                            // Chinese remainder coefficients
};

// x-bit | y-bit << 1 for r u l d, -1 otherwise.
constexpr int letter_code(char letter) {
    switch (letter) {
        case 'u': return 0;
        case 'l': return 1;
        case 'r': return 2;
        case 'd': return 3;
        default: return -1;
    }
}

}  // namespace dotra::read
