// The dotcode coder: checksum, byte stream, digits, Reed-Solomon parity and strip layout, against fixed
// vectors and slow reference computations.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "pattern/code/DotcodeCrc.h"
#include "pattern/code/DotcodeMessage.h"
#include "pattern/code/DotcodeStrip.h"

namespace dotra {
namespace {

constexpr int kP = 3719;

std::vector<std::uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }

long long power_mod(long long base, long long e) {
    long long result = 1;
    base %= kP;
    for (; e > 0; e >>= 1, base = base * base % kP)
        if (e & 1) result = result * base % kP;
    return result;
}

// Every defining sum of the code, computed term by term.
bool is_codeword(const std::vector<int>& symbols, int r) {
    for (int j = 0; j < r; ++j) {
        long long sum = 0;
        for (std::size_t q = 0; q < symbols.size(); ++q)
            sum = (sum + symbols[q] % kP * power_mod(7, q * j)) % kP;
        if (sum != 0) return false;
    }
    return true;
}

// Slow reference: the parity as the solution of the r linear equations, by Gaussian elimination.
std::vector<int> reference_parity(const std::vector<int>& data, int r) {
    const std::size_t k = data.size();
    std::vector<std::vector<long long>> m(r, std::vector<long long>(r + 1));
    for (int j = 0; j < r; ++j) {
        for (int i = 0; i < r; ++i) m[j][i] = power_mod(7, (k + i) * j);
        long long rhs = 0;
        for (std::size_t q = 0; q < k; ++q) rhs = (rhs + data[q] % kP * power_mod(7, q * j)) % kP;
        m[j][r] = (kP - rhs) % kP;
    }
    for (int c = 0; c < r; ++c) {
        int pivot = c;
        while (m[pivot][c] == 0) ++pivot;
        std::swap(m[c], m[pivot]);
        const long long inv = power_mod(m[c][c], kP - 2);
        for (auto& v : m[c]) v = v * inv % kP;
        for (int row = 0; row < r; ++row)
            if (row != c && m[row][c])
                for (int i = r; i >= c; --i) m[row][i] = ((m[row][i] - m[row][c] * m[c][i]) % kP + kP) % kP;
    }
    std::vector<int> parity;
    for (int j = 0; j < r; ++j) parity.push_back(static_cast<int>(m[j][r]));
    return parity;
}

TEST(DotcodeCrc, PublishedCheckValueAndStreamOrder) {
    EXPECT_EQ(crc16_x25(bytes("123456789")), 0x906E);
    EXPECT_EQ(crc16_x25({}), 0x0000);
    // The stream's CRC is the CRC of its bytes from the last back to msgtype.
    const auto stream = dotcode_byte_stream(bytes("Hello"), 7);
    ASSERT_EQ(stream.size(), 10u);  // 4 + 5 data bytes + 1 filler
    const std::vector<std::uint8_t> reversed = {0x20, 'o', 'l', 'l', 'e', 'H', 1, 7};
    EXPECT_EQ(std::vector<std::uint8_t>(stream.begin() + 2, stream.end()),
              (std::vector<std::uint8_t>{7, 1, 'H', 'e', 'l', 'l', 'o', 0x20}));
    EXPECT_EQ(stream[0] << 8 | stream[1], crc16_x25(reversed));
}

TEST(DotcodeMessage, OneByteRawAndEcc5) {
    const auto data = bytes("A");
    EXPECT_EQ(dotcode_byte_stream(data, 0), (std::vector<std::uint8_t>{154, 102, 0, 0, 65}));
    EXPECT_EQ(dotcode_digits(data, 0, DotcodeEncoding::raw),
              (std::vector<std::uint8_t>{20, 16, 31, 57, 32, 25, 5}));
    EXPECT_EQ(dotcode_digits(data, 0, DotcodeEncoding::ecc5),
              (std::vector<std::uint8_t>{20, 16, 31, 57, 32, 25, 5,  0, 21, 55, 34, 48, 14, 50,
                                         11, 14, 24, 4,  30, 20, 21, 8, 53, 54, 14, 19, 42, 51}));
}

TEST(DotcodeMessage, PaddingBlocksAndDigitCounts) {
    struct Case {
        std::size_t n;
        std::size_t p, blocks;
    };
    for (const Case c : {Case{1, 0, 1}, Case{2, 4, 2}, Case{6, 0, 2}, Case{10, 1, 3}, Case{996, 0, 200}}) {
        const auto stream = dotcode_byte_stream(std::vector<std::uint8_t>(c.n, 0x55), 1);
        EXPECT_EQ(stream[3], c.p) << c.n;
        EXPECT_EQ(stream.size(), 5 * c.blocks) << c.n;
        EXPECT_EQ(dotcode_block_count(static_cast<long long>(c.n)), static_cast<long long>(c.blocks));
        for (std::size_t i = stream.size() - c.p; i < stream.size(); ++i) EXPECT_EQ(stream[i], 0x20);
    }
    // Strip lengths with the default zones of 10 columns.
    const DotcodeStripShape shape;
    EXPECT_EQ(dotcode_strip_length(dotcode_digit_count(1, DotcodeEncoding::raw), shape), 27);
    EXPECT_EQ(dotcode_strip_length(dotcode_digit_count(1, DotcodeEncoding::ecc5), shape), 48);
    EXPECT_EQ(dotcode_strip_length(dotcode_digit_count(10, DotcodeEncoding::ecc10), shape), 83);
    EXPECT_EQ(dotcode_strip_length(dotcode_digit_count(10, DotcodeEncoding::ecc15), shape), 104);
    // The limit of 1400 digits: 996 raw bytes fit exactly, 997 do not.
    EXPECT_EQ(dotcode_digit_count(996, DotcodeEncoding::raw), 1400);
    EXPECT_GT(dotcode_digit_count(997, DotcodeEncoding::raw), kDotcodeMaxDigits);
    // The count agrees with the stream built.
    for (auto e :
         {DotcodeEncoding::raw, DotcodeEncoding::ecc5, DotcodeEncoding::ecc10, DotcodeEncoding::ecc15})
        for (std::size_t n : {1u, 2u, 3u, 7u, 50u, 100u})
            EXPECT_EQ(static_cast<long long>(dotcode_digits(std::vector<std::uint8_t>(n, 9), 0, e).size()),
                      dotcode_digit_count(static_cast<long long>(n), e));
    EXPECT_THROW(dotcode_digits({}, 0, DotcodeEncoding::raw), std::invalid_argument);
}

TEST(DotcodeMessage, EncodingNames) {
    EXPECT_EQ(dotcode_encoding_named("ecc10"), DotcodeEncoding::ecc10);
    EXPECT_EQ(dotcode_encoding_named("raw"), DotcodeEncoding::raw);
    EXPECT_EQ(dotcode_encoding_named("ECC5"), std::nullopt);
    EXPECT_EQ(dotcode_encoding_named("ecc"), std::nullopt);
    EXPECT_EQ(dotcode_encoding_named(""), std::nullopt);
}

TEST(DotcodeParity, AgreesWithTheLinearSystemAndMakesCodewords) {
    std::mt19937 rng(12);
    for (auto e : {DotcodeEncoding::ecc5, DotcodeEncoding::ecc10, DotcodeEncoding::ecc15}) {
        const int r = dotcode_parity_symbols(e);
        for (int k : {1, 4, 17, 60}) {
            std::vector<int> data(k);
            for (int& s : data) s = static_cast<int>(rng() % 3721);  // 3719 and 3720 included
            if (k == 4) data = {3719, 3720, 0, 1};
            const auto parity = dotcode_parity(data, e);
            EXPECT_EQ(parity, reference_parity(data, r)) << "k=" << k << " r=" << r;
            std::vector<int> word = data;
            word.insert(word.end(), parity.begin(), parity.end());
            EXPECT_TRUE(is_codeword(word, r));
            for (int s : parity) EXPECT_LT(s, kP);
        }
    }
}

TEST(DotcodeStrip, HeaderDigits) {
    const std::vector<std::pair<int, std::string>> rows = {
        {2, "2212000"},   {3, "2122000"},   {4, "1222000"},   {5, "2220100"},
        {389, "0002122"}, {390, "1000222"}, {391, "0100222"}, {392, "0010222"},
    };
    for (const auto& [number, text] : rows) {
        const auto h = dotcode_header_digits(number);
        ASSERT_TRUE(h.has_value());
        std::string got;
        for (auto d : *h) got += static_cast<char>('0' + d);
        EXPECT_EQ(got, text) << number;
    }
    EXPECT_EQ(dotcode_header_number(DotcodeEncoding::ecc10, false), 4);
    EXPECT_EQ(dotcode_header_number(DotcodeEncoding::ecc10, true), 390);
    EXPECT_FALSE(dotcode_header_digits(-1));
    EXPECT_FALSE(dotcode_header_digits(395));
    EXPECT_TRUE(dotcode_header_digits(394));
}

TEST(DotcodeStrip, OneByteHorizontalRows) {
    const auto digits = dotcode_digits(bytes("A"), 0, DotcodeEncoding::raw);
    const DotcodeStripShape shape{.thickness = 6, .begin_zone = 2, .end_zone = 2};
    EXPECT_EQ(dotcode_strip_rows(digits, DotcodeEncoding::raw, shape),
              (std::vector<std::string>{"rrluululrll", "luuuuurllrd", "lullrulrrrr", "luuuurllrrr",
                                        "lulduldddrd", "uuuluurludr"}));
}

TEST(DotcodeStrip, VerticalIsTheHorizontalTurnedClockwise) {
    const auto digits = dotcode_digits(bytes("turn"), 3, DotcodeEncoding::ecc5);
    DotcodeStripShape shape{.thickness = 12};
    // The vertical strip has its own header, so compare with a horizontal strip whose header rows
    // match: the same shape turned, letters turned (u -> r, l -> u, r -> d, d -> l).
    shape.vertical = true;
    const auto vertical = dotcode_strip_rows(digits, DotcodeEncoding::ecc5, shape);
    ASSERT_EQ(vertical.size(), 55u);  // 2 blocks: 14 digits + 20 parity + 1 padding, zones of 10
    ASSERT_EQ(vertical[0].size(), 12u);
    // Code row 0 (the rightmost column) runs along the strip like the top row of a horizontal strip,
    // whose row 0 depends on the zones and digits only.
    shape.vertical = false;
    const auto horizontal = dotcode_strip_rows(digits, DotcodeEncoding::ecc5, shape);
    auto turned = [](char c) { return c == 'u' ? 'r' : c == 'l' ? 'u' : c == 'r' ? 'd' : 'l'; };
    for (std::size_t k = 0; k < 55; ++k) EXPECT_EQ(vertical[k][11], turned(horizontal[0][k])) << k;
    // Further rows differ where the header digits differ, so not all of the band matches.
    int differing = 0;
    for (std::size_t k = 0; k < 55; ++k)
        for (std::size_t r = 0; r < 12; ++r) differing += vertical[k][11 - r] != turned(horizontal[r][k]);
    EXPECT_GT(differing, 0);
}

TEST(DotcodeStrip, WritesOnlyInsideTheGrid) {
    const auto digits = dotcode_digits(bytes("A"), 0, DotcodeEncoding::raw);  // 27 columns
    const DotcodeStripShape shape;
    std::vector<char> cells(40 * 50, ' ');
    // Ends exactly at the last column: written.
    EXPECT_TRUE(write_dotcode_strip(digits, DotcodeEncoding::raw, shape, cells, 40, 17, 13));
    EXPECT_NE(cells[17 * 40 + 39], ' ');
    EXPECT_EQ(cells[17 * 40 + 12], ' ');
    // One column more, one row below the grid, negative corners: nothing written.
    std::vector<char> blank(40 * 50, ' ');
    for (auto [row, col] :
         {std::pair{0LL, 14LL}, std::pair{18LL, 0LL}, std::pair{-1LL, 0LL}, std::pair{0LL, -1LL}}) {
        EXPECT_FALSE(write_dotcode_strip(digits, DotcodeEncoding::raw, shape, blank, 40, row, col));
        EXPECT_EQ(blank, std::vector<char>(40 * 50, ' '));
    }
    DotcodeStripShape vertical = shape;
    vertical.vertical = true;
    EXPECT_TRUE(write_dotcode_strip(digits, DotcodeEncoding::raw, vertical, blank, 40, 23, 7));
    EXPECT_FALSE(write_dotcode_strip(digits, DotcodeEncoding::raw, vertical, blank, 40, 24, 7));
    DotcodeStripShape bad = shape;
    bad.begin_zone = -1;
    EXPECT_FALSE(write_dotcode_strip(digits, DotcodeEncoding::raw, bad, blank, 40, 0, 0));
}

}  // namespace
}  // namespace dotra
