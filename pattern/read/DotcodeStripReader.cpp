#include "pattern/read/DotcodeStripReader.h"

#include <array>

#include "pattern/code/DotcodeStrip.h"
#include "pattern/code/DotcodeTables.h"
#include "pattern/code/PatternSequences.h"

namespace dotra {

namespace {

using dotcode_tables::kRowSequence;
using pattern_tables::kMain;

constexpr int kMinKnown = 6;  // bits needed to place a rotation of the main sequence

int mod63(long long v) { return static_cast<int>((v % 63 + 63) % 63); }

// The main sequence twice over, so that a rotation plus a phase below 63 needs no reduction.
constexpr std::array<std::uint8_t, 126> kMainTwice = [] {
    std::array<std::uint8_t, 126> t{};
    for (std::size_t i = 0; i < t.size(); ++i) t[i] = kMain[i % 63];
    return t;
}();

// The strip's code cells (r, k) as (x-bit, y-bit) pairs, -1 where unread.
struct CodeGrid {
    int thickness = 0, length = 0;
    std::vector<std::array<int, 2>> bits;
    const std::array<int, 2>& at(int r, int k) const {
        return bits[static_cast<std::size_t>(r) * length + k];
    }
};

CodeGrid code_grid(const std::vector<std::string>& rows, bool vertical) {
    const int page_rows = static_cast<int>(rows.size());
    std::size_t page_cols = 0;
    for (const auto& row : rows) page_cols = std::max(page_cols, row.size());
    CodeGrid g;
    g.thickness = vertical ? static_cast<int>(page_cols) : page_rows;
    g.length = vertical ? page_rows : static_cast<int>(page_cols);
    const char* letters = vertical ? dotcode_tables::kVerticalLetters : dotcode_tables::kHorizontalLetters;
    g.bits.assign(static_cast<std::size_t>(g.thickness) * g.length, {-1, -1});
    for (int r = 0; r < g.thickness; ++r)
        for (int k = 0; k < g.length; ++k) {
            const int row = vertical ? k : r;
            const std::size_t col = vertical ? page_cols - 1 - r : static_cast<std::size_t>(k);
            if (col >= rows[static_cast<std::size_t>(row)].size()) continue;
            const char c = rows[static_cast<std::size_t>(row)][col];
            for (int v = 0; v < 4; ++v)
                if (letters[v] == c) g.bits[static_cast<std::size_t>(r) * g.length + k] = {v & 1, v >> 1};
        }
    return g;
}

// The rotation a of the main sequence that best explains bits[i] = m[(a + i) mod 63], or -1 when too
// few bits are known or two rotations explain them equally well.
template <class BitAt>
int best_rotation(int count, BitAt bit_at) {
    int known = 0;
    std::array<int, 63> score{};
    for (int i = 0; i < count; ++i) {
        const int bit = bit_at(i);
        if (bit < 0) continue;
        ++known;
        const int phase = i % 63;
        for (int a = 0; a < 63; ++a)
            score[static_cast<std::size_t>(a)] += kMainTwice[static_cast<std::size_t>(a + phase)] == bit;
    }
    if (known < kMinKnown) return -1;
    int best = 0, second = -1;
    for (int a = 1; a < 63; ++a) {
        if (score[static_cast<std::size_t>(a)] > score[static_cast<std::size_t>(best)]) {
            second = score[static_cast<std::size_t>(best)];
            best = a;
        } else if (second < 0 || score[static_cast<std::size_t>(a)] > second) {
            second = score[static_cast<std::size_t>(a)];
        }
    }
    return score[static_cast<std::size_t>(best)] > second ? best : -1;
}

// Header number from its digits, by the table of all numbers.
int header_number(const DotcodeHeader& h) {
    for (int n = 0; n <= kDotcodeMaxHeaderNumber; ++n)
        if (dotcode_header_digits(n) == h) return n;
    return -1;
}

// Majority of votes 0..size-1; -1 without votes.
template <std::size_t N>
int majority(const std::array<int, N>& votes) {
    int best = -1;
    for (std::size_t v = 0; v < N; ++v)
        if (votes[v] > 0 && (best < 0 || votes[v] > votes[static_cast<std::size_t>(best)]))
            best = static_cast<int>(v);
    return best;
}

std::optional<DotcodeStripReading> read_as(const std::vector<std::string>& rows, bool vertical) {
    const CodeGrid g = code_grid(rows, vertical);
    if (g.thickness < 8 || g.length < kMinKnown) return std::nullopt;

    // Row rotations and, from their steps, the header digits.
    std::vector<int> a(static_cast<std::size_t>(g.thickness));
    for (int r = 0; r < g.thickness; ++r)
        a[static_cast<std::size_t>(r)] = best_rotation(g.length, [&](int k) { return g.at(r, k)[1]; });
    std::array<std::array<int, 3>, 7> votes{};
    int consistent = 0, inconsistent = 0;
    for (int r = 0; r + 1 < g.thickness; ++r) {
        if (a[static_cast<std::size_t>(r)] < 0 || a[static_cast<std::size_t>(r) + 1] < 0) continue;
        const int step = mod63(a[static_cast<std::size_t>(r) + 1] - a[static_cast<std::size_t>(r)] - 59);
        if (step > 8 || step % 3 != kRowSequence[static_cast<std::size_t>(r % 63)]) {
            ++inconsistent;
            continue;
        }
        ++consistent;
        ++votes[static_cast<std::size_t>(r % 7)][static_cast<std::size_t>(step / 3)];
    }
    if (consistent <= inconsistent) return std::nullopt;
    DotcodeHeader header{};
    for (std::size_t i = 0; i < 7; ++i) {
        const int h = majority(votes[i]);
        if (h < 0) return std::nullopt;
        header[i] = static_cast<std::uint8_t>(h);
    }
    const int number = header_number(header);
    DotcodeStripReading out;
    out.vertical = vertical;
    if (!vertical && number >= 2 && number <= 5)
        out.encoding = static_cast<DotcodeEncoding>(number - 2);
    else if (vertical && number >= 389 && number <= 392)
        out.encoding = static_cast<DotcodeEncoding>(392 - number);
    else
        return std::nullopt;

    // Column counter: z_k = a_0 + k; every readable row votes for a_0.
    std::array<int, 63> a0_votes{};
    int offset = 0;
    for (int r = 0; r < g.thickness; ++r) {
        if (a[static_cast<std::size_t>(r)] >= 0)
            ++a0_votes[static_cast<std::size_t>(mod63(a[static_cast<std::size_t>(r)] - offset))];
        offset = mod63(offset + kRowSequence[static_cast<std::size_t>(r % 63)] +
                       3 * header[static_cast<std::size_t>(r % 7)] + 59);
    }
    const int a0 = majority(a0_votes);

    // Column values: digit 0..60, zone marker, or unknown.
    std::vector<int> value(static_cast<std::size_t>(g.length), kUnknownDigit);
    for (int k = 0; k < g.length; ++k) {
        const int w = best_rotation(g.thickness, [&](int r) { return g.at(r, k)[0]; });
        if (w >= 0) value[static_cast<std::size_t>(k)] = mod63(w - 10 * (a0 + k) - 12);
    }
    // Digits start where z is 0 after the begin zone and end before the end zone, a whole number of
    // 7-digit groups later; both ends are placed where the markers agree best.
    auto marker_score = [&](int k, int marker) {
        const int v = value[static_cast<std::size_t>(k)];
        return v == marker ? 1 : v == kUnknownDigit ? 0 : -1;
    };
    int start = -1, best = 0;
    for (int s = mod63(-a0); s <= g.length; s += 63) {
        int score = 0;
        for (int k = 0; k < s; ++k) score += marker_score(k, kDotcodeBeginMarker);
        if (start < 0 || score > best) start = s, best = score;
    }
    // A strip shorter than the begin zone its counter implies holds no digits.
    if (start < 0) return std::nullopt;
    int end = -1, best_end = 0;
    for (int e = start; e <= g.length; e += 7) {
        int score = 0;
        for (int k = start; k < g.length; ++k)
            score += k >= e ? marker_score(k, kDotcodeEndMarker)
                            : -(value[static_cast<std::size_t>(k)] == kDotcodeEndMarker);
        if (end < 0 || score > best_end) end = e, best_end = score;
    }
    if (end <= start) return std::nullopt;
    out.begin_zone = start;
    out.end_zone = g.length - end;
    for (int k = start; k < end; ++k) {
        const int v = value[static_cast<std::size_t>(k)];
        out.digits.push_back(v >= 0 && v < kDotcodeDigitBase ? v : kUnknownDigit);
    }
    return out;
}

}  // namespace

std::optional<DotcodeStripReading> read_dotcode_strip(const std::vector<std::string>& rows) {
    if (rows.empty()) return std::nullopt;
    if (auto horizontal = read_as(rows, false)) return horizontal;
    return read_as(rows, true);
}

}  // namespace dotra
