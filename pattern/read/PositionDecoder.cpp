/*
 * Turns a 6 x 6 block of dot letters into a position by table lookup. The constructor builds the
 * tables once and the const methods only read them. Letters split into two bits, six bits along a
 * line give that line's rotation, and the differences between neighbouring rotations give its line
 * number. The sections come last, as each needs the line numbers of both directions.
 */
#include "pattern/read/PositionDecoder.h"

namespace dotra::read {

namespace {

// In the order of kA1 to kA4; the tables, the coefficients and the literal divisors in
// shift_from_origin all depend on it.
constexpr long long kLengths[4] = {236, 233, 31, 241};
constexpr long long kPlane = 236LL * 233 * 31 * 241;

// The first digit of a run weighs least, as in line_of: 1, 0, 2, 0, 0 is stored under 1 + 2 * 9 =
// 19. Runs wrap past the end, and values that no run has stay -1.
template <std::size_t N>
void fill_digit_runs(std::array<std::int16_t, 243>& table, const std::array<std::uint8_t, N>& seq) {
    table.fill(-1);
    for (std::size_t start = 0; start < N; ++start) {
        int value = 0, weight = 1;
        for (std::size_t k = 0; k < 5; ++k, weight *= 3) value += seq[(start + k) % N] * weight;
        table[value] = static_cast<std::int16_t>(start);
    }
}

// Entry k is the sum of the first k digits, so the last entry is the sum of a whole cycle.
template <std::size_t N>
std::vector<int> prefix_sums(const std::array<std::uint8_t, N>& seq) {
    std::vector<int> sums(N + 1, 0);
    for (std::size_t k = 0; k < N; ++k) sums[k + 1] = sums[k] + seq[k];
    return sums;
}

long long inverse_mod(long long a, long long m) {
    a %= m;
    for (long long x = 1; x < m; ++x)
        if (a * x % m == 1) return x;
    return 0;
}

}  // namespace

WindowDecoder::WindowDecoder() {
    using namespace pattern_tables;
    main_run_.fill(-1);
    for (int start = 0; start < 63; ++start) {
        unsigned run = 0;
        for (int k = 0; k < 6; ++k) run |= static_cast<unsigned>(kMain[(start + k) % 63]) << k;
        main_run_[run] = static_cast<std::int8_t>(start);
    }
    fill_digit_runs(digit_run_[0], kA1);
    fill_digit_runs(digit_run_[1], kA2);
    fill_digit_runs(digit_run_[2], kA3);
    fill_digit_runs(digit_run_[3], kA4);
    prefix_ = {prefix_sums(kA1), prefix_sums(kA2), prefix_sums(kA3), prefix_sums(kA4)};
    for (int k = 0; k < 4; ++k) {
        // The coefficient is 1 modulo its own length and 0 modulo the others. For 31 the rest
        // leaves 11, whose inverse is 17, since 11 * 17 = 187 = 6 * 31 + 1.
        const long long rest = kPlane / kLengths[k];
        crt_[k] = rest * inverse_mod(rest, kLengths[k]) % kPlane;
    }
}

std::optional<long long> WindowDecoder::line_of(const int rotation[6]) const {
    int value[4] = {0, 0, 0, 0};
    int weight = 1;
    for (int i = 0; i < 5; ++i, weight *= 3) {
        int v = rotation[i + 1] - rotation[i];  // rotations are 0..62
        // Rotations 50 then 27 differ by -23, so 40 after the wrap, and v is 35 = 2 + 3 * 2 + 9 *
        // 1 + 18 * 1: digits 2, 2, 1, 1.
        v = (v < 0 ? v + 63 : v) - 5;
        if (v < 0 || v > 53) return std::nullopt;
        value[0] += v % 3 * weight;
        value[1] += v / 3 % 3 * weight;
        value[2] += v / 9 % 2 * weight;
        value[3] += v / 18 * weight;
    }
    const int p1 = digit_run_[0][value[0]], p2 = digit_run_[1][value[1]], p3 = digit_run_[2][value[2]],
              p4 = digit_run_[3][value[3]];
    // A single -1 makes the whole OR negative.
    if ((p1 | p2 | p3 | p4) < 0) return std::nullopt;
    const auto t = static_cast<std::uint64_t>(p1 * crt_[0] + p2 * crt_[1] + p3 * crt_[2] + p4 * crt_[3]);
    return static_cast<long long>(t % static_cast<std::uint64_t>(kPlane));
}

int WindowDecoder::shift_from_origin(long long t) const {
    // Whole cycles of each sequence add its sum; the rest comes from the prefix sums. Constant divisors
    // keep this cheap, as it runs for every window of a page.
    const auto u = static_cast<std::uint32_t>(t);
    const std::uint32_t q1 = u / 236, q2 = u / 233, q3 = u / 31, q4 = u / 241;
    std::uint64_t sum = 5ULL * (u % 63);
    sum += static_cast<std::uint64_t>(q1 % 63) * static_cast<std::uint32_t>(prefix_[0].back()) +
           prefix_[0][u - q1 * 236];
    sum += 3 * (static_cast<std::uint64_t>(q2 % 63) * static_cast<std::uint32_t>(prefix_[1].back()) +
                prefix_[1][u - q2 * 233]);
    sum += 9 * (static_cast<std::uint64_t>(q3 % 63) * static_cast<std::uint32_t>(prefix_[2].back()) +
                prefix_[2][u - q3 * 31]);
    sum += 18 * (static_cast<std::uint64_t>(q4 % 63) * static_cast<std::uint32_t>(prefix_[3].back()) +
                 prefix_[3][u - q4 * 241]);
    return static_cast<int>(sum % 63);
}

std::optional<Position> WindowDecoder::decode(const int columns[6], const int rows[6]) const {
    // A missing run must stop here: line_of would take -1 then 9 for an ordinary difference of 10.
    for (int k = 0; k < 6; ++k)
        if (columns[k] < 0 || rows[k] < 0) return std::nullopt;
    const auto x = line_of(columns), y = line_of(rows);
    if (!x || !y) return std::nullopt;
    Position p{*x, *y, 0, 0};
    // The difference can fall to -124, so it is brought back into 0..62: 3 - 40 - 30 = -67 leaves
    // -4, then 122, then 59.
    p.sx = static_cast<int>(((columns[0] - shift_from_origin(p.x) - p.y % 63) % 63 + 126) % 63);
    p.sy = static_cast<int>(((rows[0] - shift_from_origin(p.y) - p.x % 63) % 63 + 126) % 63);
    return p;
}

std::optional<Position> WindowDecoder::decode_letters(const std::vector<std::string>& rows) const {
    if (rows.size() < 6) return std::nullopt;
    int codes[6][6];
    for (int j = 0; j < 6; ++j) {
        if (rows[j].size() < 6) return std::nullopt;
        for (int i = 0; i < 6; ++i) {
            codes[j][i] = letter_code(rows[j][i]);
            if (codes[j][i] < 0) return std::nullopt;
        }
    }
    int columns[6], along[6];
    for (int k = 0; k < 6; ++k) {
        unsigned down = 0, across = 0;
        for (int n = 0; n < 6; ++n) {
            // Bit 0 is read down column k, bit 1 along row k.
            down |= static_cast<unsigned>(codes[n][k] & 1) << n;
            across |= static_cast<unsigned>(codes[k][n] >> 1) << n;
        }
        columns[k] = main_run_start(down);
        along[k] = main_run_start(across);
    }
    return decode(columns, along);
}

}  // namespace dotra::read
