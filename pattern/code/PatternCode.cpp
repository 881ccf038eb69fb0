#include "pattern/code/PatternCode.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "pattern/code/PatternSequences.h"

namespace dotra {

namespace {

using namespace pattern_tables;

constexpr int kMod = 63;

// Exact remainder by 63 of a non-negative value: 64 = 1 (mod 63), so base-64 digits may be summed.
constexpr std::uint32_t mod63(std::uint32_t v) {
    while (v >= 64) v = (v >> 6) + (v & 63);
    return v == 63 ? 0 : v;
}

// Prefix sums of a secondary sequence, mod 63: prefix[p] = seq[0] + ... + seq[p - 1].
template <std::size_t N>
constexpr std::array<std::uint8_t, N + 1> prefix_sums(const std::array<std::uint8_t, N>& seq) {
    std::array<std::uint8_t, N + 1> prefix{};
    for (std::size_t p = 0; p < N; ++p)
        prefix[p + 1] = static_cast<std::uint8_t>((prefix[p] + seq[p]) % kMod);
    return prefix;
}

constexpr auto kA1Prefix = prefix_sums(kA1);
constexpr auto kA2Prefix = prefix_sums(kA2);
constexpr auto kA3Prefix = prefix_sums(kA3);
constexpr auto kA4Prefix = prefix_sums(kA4);

static_assert(kA1Prefix[236] == kA1Sum && kA2Prefix[233] == kA2Sum && kA3Prefix[31] == kA3Sum &&
              kA4Prefix[241] == kA4Sum);

// Main sequence repeated, so that an index below 2 * 63 needs no reduction.
constexpr std::array<std::uint8_t, 2 * kMod> kMainTwice = [] {
    std::array<std::uint8_t, 2 * kMod> twice{};
    for (int i = 0; i < 2 * kMod; ++i) twice[i] = kMain[i % kMod];
    return twice;
}();

// Direction code of (x-bit, y-bit), indexed by 2 * x-bit + y-bit.
constexpr std::array<int, 4> kDirection = {1, 0, 2, 3};

// S(t0, 0): the sum of the first t0 differences, from the quotients and prefixes of the four sequences.
std::uint32_t fast_start(std::uint32_t t0) {
    const std::uint32_t q1 = mod63(t0 / 236), q2 = mod63(t0 / 233), q3 = mod63(t0 / 31), q4 = mod63(t0 / 241);
    std::uint32_t v =
        mod63(kA1Sum * q1 + 3 * kA2Sum * q2 + 9 * kA3Sum * q3 + 18 * kA4Sum * q4 + mod63(5 * mod63(t0)));
    v += kA1Prefix[t0 % 236] + 3u * kA2Prefix[t0 % 233] + 9u * kA3Prefix[t0 % 31] + 18u * kA4Prefix[t0 % 241];
    return mod63(v);
}

bool validate(int x0, int y0, int width, int height, int sx, int sy) {
    if (x0 < 0 || y0 < 0 || x0 > kPatternMaxCoordinate || y0 > kPatternMaxCoordinate) {
        std::printf(
            "talvopattern: Error, the coordinates of the top left corner must be in the range [%d..%d].\n", 0,
            kPatternMaxCoordinate);
        return false;
    }
    if (width < 1 || height < 1) {
        std::printf("talvopattern: Error, width and height must be positive integers.\n");
        return false;
    }
    if (static_cast<long long>(x0) + width - 1 > kPatternMaxCoordinate ||
        static_cast<long long>(y0) + height - 1 > kPatternMaxCoordinate) {
        std::printf(
            "talvopattern: Error, the coordinates of the bottom right corner must be in the range [0..%d].\n",
            kPatternMaxCoordinate);
        return false;
    }
    if (static_cast<long long>(width) * height > kPatternMaxDots) {
        std::printf("talvopattern: Error, the total size of the pattern is too large. Maximum is %d dots.\n",
                    kPatternMaxDots);
        return false;
    }
    if (sx < 0 || sy < 0 || sx > kPatternMaxSection || sy > kPatternMaxSection) {
        std::printf("talvopattern: Error, section numbers must be in the range [%d..%d].\n", 0,
                    kPatternMaxSection);
        return false;
    }
    return true;
}

// Shift-sequence builder: out[i] = (S(t0 + i, section) + offset) mod 63.
template <typename T>
void fill_shifts(int t0, int section, int offset, T* out, std::size_t count) {
    const auto start = static_cast<std::uint32_t>(t0);
    std::uint32_t p1 = start % 236, p2 = start % 233, p3 = start % 31, p4 = start % 241;
    std::uint32_t v = mod63(fast_start(start) + static_cast<std::uint32_t>(section));
    const std::uint32_t k = mod63(static_cast<std::uint32_t>(offset));
    for (std::size_t i = 0; i < count; ++i) {
        out[i] = static_cast<T>(mod63(v + k));
        v = mod63(v + 5 + kA1[p1] + 3 * kA2[p2] + 9 * kA3[p3] + 18 * kA4[p4]);
        if (++p1 == 236) p1 = 0;
        if (++p2 == 233) p2 = 0;
        if (++p3 == 31) p3 = 0;
        if (++p4 == 241) p4 = 0;
    }
}

// The letters of a row are combined 16 cells at a time from byte masks (0xFF for a 1 bit, 0 for a 0 bit):
// out = x ? (y ? L11 : L10) : (y ? L01 : L00). GCC lowers the vector type to the target's SIMD registers.
using Bytes16 = std::uint8_t __attribute__((vector_size(16)));
constexpr std::size_t kVector = sizeof(Bytes16);

struct Letters {
    std::array<char, 4> scalar;   // indexed by 2 * x-bit + y-bit
    std::array<Bytes16, 4> wide;  // each letter in every byte
    char empty;
    Bytes16 wide_empty;
};

inline Bytes16 load16(const void* p) {
    Bytes16 v;
    std::memcpy(&v, p, kVector);
    return v;
}

inline void store16(void* p, Bytes16 v) { std::memcpy(p, &v, kVector); }

inline Bytes16 combine16(Bytes16 x, Bytes16 y, const Letters& l) {
    const Bytes16 lo = (l.wide[0] & ~y) | (l.wide[1] & y);
    const Bytes16 hi = (l.wide[2] & ~y) | (l.wide[3] & y);
    return (lo & ~x) | (hi & x);
}

template <bool Overwrite>
void fill_cells(char* out, const std::uint8_t* x_mask, const std::uint8_t* y_mask, std::size_t n,
                const Letters& l) {
    std::size_t i = 0;
    for (; i + kVector <= n; i += kVector) {
        Bytes16 letters = combine16(load16(x_mask + i), load16(y_mask + i), l);
        if constexpr (!Overwrite) {
            const Bytes16 cells = load16(out + i);
            const Bytes16 keep_new = reinterpret_cast<Bytes16>(cells == l.wide_empty);  // 0xFF where empty
            letters = (letters & keep_new) | (cells & ~keep_new);
        }
        store16(out + i, letters);
    }
    for (; i < n; ++i) {
        const char letter = l.scalar[(x_mask[i] & 2) + (y_mask[i] & 1)];
        if (Overwrite || out[i] == l.empty) out[i] = letter;
    }
}

// Columns are filled in strips; the x-bits of a strip repeat every 63 rows, so each strip keeps the masks
// of its first 63 rows (at most 63 * kStripWidth bytes).
constexpr std::size_t kStripWidth = 512;

}  // namespace

int main_sequence_bit(int index) { return kMain[mod63(static_cast<std::uint32_t>(index))]; }

void shift_sequence(int t0, int section, int offset, std::span<std::int32_t> out) {
    fill_shifts(t0, section, offset, out.data(), out.size());
}

int generate_pattern(int x0, int y0, int width, int height, int sx, int sy, int stride, const char* alphabet,
                     char* grid, int overwrite) {
    if (!validate(x0, y0, width, height, sx, sy)) return 0;

    // Per column one byte of shift; the y-bit masks along a row are the main sequence repeated over the
    // width + 63 bytes, so a row's y-bits are the window starting at its shift.
    const int cached_rows = height < kMod ? height : kMod;
    std::vector<std::uint8_t> column_bytes, x_masks;
    std::vector<std::int32_t> row_shifts;
    try {
        column_bytes.resize(2 * static_cast<std::size_t>(width) + kMod);
        x_masks.resize(static_cast<std::size_t>(cached_rows) * kStripWidth);
    } catch (const std::bad_alloc&) {
        std::printf("talvopattern: Malloc of %d bytes for column shifts failed.\n", 4 * width);
        return 0;
    }
    try {
        row_shifts.resize(static_cast<std::size_t>(height));
    } catch (const std::bad_alloc&) {
        std::printf("talvopattern: Malloc of %d bytes for row shifts failed.\n", 4 * height);
        return 0;
    }
    std::uint8_t* column_shifts = column_bytes.data();
    std::uint8_t* y_mask = column_bytes.data() + width;
    fill_shifts(x0, sx, y0, column_shifts, static_cast<std::size_t>(width));
    fill_shifts(y0, sy, x0, row_shifts.data(), row_shifts.size());
    for (std::size_t t = 0; t < static_cast<std::size_t>(width) + kMod; ++t)
        y_mask[t] = kMain[t % kMod] ? 0xFF : 0;

    Letters letters{};
    for (int pair = 0; pair < 4; ++pair) {
        letters.scalar[pair] = alphabet[kDirection[pair]];
        letters.wide[pair] = Bytes16{} + static_cast<std::uint8_t>(letters.scalar[pair]);
    }
    letters.empty = alphabet[4];
    letters.wide_empty = Bytes16{} + static_cast<std::uint8_t>(letters.empty);
    const bool replace = (overwrite & 0xff) != 0;

    // Cell (i, j): x-bit m[(column shift i + j) mod 63], y-bit m[(row shift j + i) mod 63]. Every cell is
    // computed on its own, so the order of the loops does not change the result.
    for (std::size_t c0 = 0; c0 < static_cast<std::size_t>(width); c0 += kStripWidth) {
        const std::size_t n = std::min(kStripWidth, static_cast<std::size_t>(width) - c0);
        for (int r = 0; r < cached_rows; ++r) {
            std::uint8_t* masks = x_masks.data() + static_cast<std::size_t>(r) * kStripWidth;
            const std::uint8_t* bits = kMainTwice.data() + r;
            for (std::size_t i = 0; i < n; ++i) masks[i] = bits[column_shifts[c0 + i]] ? 0xFF : 0;
        }
        int row_offset = 0;  // row number mod 63
        for (int j = 0; j < height; ++j) {
            char* out = grid + static_cast<std::ptrdiff_t>(j) * stride + static_cast<std::ptrdiff_t>(c0);
            const std::uint8_t* xm = x_masks.data() + static_cast<std::size_t>(row_offset) * kStripWidth;
            const std::uint8_t* ym = y_mask + row_shifts[j] + c0;
            if (replace)
                fill_cells<true>(out, xm, ym, n, letters);
            else
                fill_cells<false>(out, xm, ym, n, letters);
            if (++row_offset == kMod) row_offset = 0;
        }
    }
    return 1;
}

int generate_pattern(const PatternWindow& w) {
    return generate_pattern(w.x0, w.y0, w.width, w.height, w.sx, w.sy, w.stride > 0 ? w.stride : w.width,
                            w.alphabet, w.grid, w.overwrite ? 1 : 0);
}

}  // namespace dotra
