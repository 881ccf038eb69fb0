// The pen's side of dotcode strips: strips made by the coder are read back to their bytes, also after
// damage, and damage beyond what the parity restores is reported, never turned into another message.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "pattern/code/DotcodeStrip.h"
#include "pattern/read/DotcodeDecoder.h"

namespace dotra {
namespace {

constexpr DotcodeEncoding kEncodings[] = {DotcodeEncoding::raw, DotcodeEncoding::ecc5, DotcodeEncoding::ecc10,
                                          DotcodeEncoding::ecc15};

std::vector<std::uint8_t> random_bytes(std::mt19937& rng, std::size_t n) {
    std::vector<std::uint8_t> v(n);
    for (auto& b : v) b = static_cast<std::uint8_t>(rng());
    return v;
}

// Symbols of the codeword of n data bytes (the trailing padding digits are outside it).
long long codeword_symbols(std::size_t n, DotcodeEncoding e) {
    return (7 * dotcode_block_count(static_cast<long long>(n)) + 1) / 2 + dotcode_parity_symbols(e);
}

std::vector<std::string> strip(const std::vector<std::uint8_t>& data, std::uint8_t msgtype, DotcodeEncoding e,
                               DotcodeStripShape shape = {}) {
    return dotcode_strip_rows(dotcode_digits(data, msgtype, e), e, shape);
}

// Blanks the code columns [first, first + count) of a strip (page rows of a vertical strip).
void blank_columns(std::vector<std::string>& rows, bool vertical, long long first, long long count) {
    for (long long k = first; k < first + count; ++k) {
        if (vertical)
            rows[static_cast<std::size_t>(k)].assign(rows[static_cast<std::size_t>(k)].size(), ' ');
        else
            for (auto& row : rows) row[static_cast<std::size_t>(k)] = ' ';
    }
}

// Replaces code column k by the column of another digit value: a readable but wrong digit.
void falsify_column(std::vector<std::string>& rows, const DotcodeStripShape& shape, long long k,
                    const std::vector<std::uint8_t>& digits, DotcodeEncoding e) {
    std::vector<std::uint8_t> other = digits;
    auto& d = other[static_cast<std::size_t>(k - shape.begin_zone)];
    d = static_cast<std::uint8_t>((d + 17) % 61);
    const auto wrong = dotcode_strip_rows(other, e, shape);
    if (shape.vertical)
        rows[static_cast<std::size_t>(k)] = wrong[static_cast<std::size_t>(k)];
    else
        for (std::size_t r = 0; r < rows.size(); ++r)
            rows[r][static_cast<std::size_t>(k)] = wrong[r][static_cast<std::size_t>(k)];
}

TEST(DotcodeDecoder, ReadsEveryEncodingInBothOrientations) {
    std::mt19937 rng(5);
    for (bool vertical : {false, true})
        for (auto e : kEncodings)
            for (std::size_t n : {1u, 2u, 5u, 6u, 31u, 100u, 200u}) {
                SCOPED_TRACE(::testing::Message()
                             << dotcode_encoding_name(e) << " n=" << n << (vertical ? " vertical" : ""));
                const auto data = random_bytes(rng, n);
                const std::uint8_t type = static_cast<std::uint8_t>(n * 7);
                DotcodeStripShape shape{.vertical = vertical};
                const auto reading = read_dotcode(strip(data, type, e, shape));
                ASSERT_TRUE(reading.ok()) << dotcode_read_status_name(reading.status);
                EXPECT_EQ(reading.data, data);
                EXPECT_EQ(reading.msgtype, type);
                EXPECT_EQ(reading.encoding, e);
                EXPECT_EQ(reading.vertical, vertical);
                EXPECT_EQ(reading.correction.errors + reading.correction.erasures, 0);
            }
}

TEST(DotcodeDecoder, ZonesAndThickness) {
    const std::vector<std::uint8_t> data = {'z', 'o', 'n', 'e'};
    for (long long begin : {0LL, 1LL, 10LL, 62LL, 63LL, 70LL, 130LL})
        for (long long end : {0LL, 3LL, 83LL})
            for (long long thickness : {8LL, 9LL, 33LL, 70LL}) {
                SCOPED_TRACE(::testing::Message() << begin << " " << end << " " << thickness);
                const DotcodeStripShape shape{.thickness = thickness, .begin_zone = begin, .end_zone = end};
                const auto strip_reading = read_dotcode_strip(strip(data, 1, DotcodeEncoding::ecc5, shape));
                ASSERT_TRUE(strip_reading.has_value());
                EXPECT_EQ(strip_reading->begin_zone, begin);
                EXPECT_EQ(strip_reading->end_zone, end);
                EXPECT_EQ(read_dotcode(strip(data, 1, DotcodeEncoding::ecc5, shape)).data, data);
            }
    // Too thin for a whole header cycle, too short, or nothing at all.
    EXPECT_EQ(read_dotcode(strip(data, 1, DotcodeEncoding::raw, {.thickness = 7})).status,
              DotcodeReadStatus::no_strip);
    EXPECT_EQ(read_dotcode({}).status, DotcodeReadStatus::no_strip);
    EXPECT_EQ(read_dotcode(std::vector<std::string>(33, std::string(40, ' '))).status,
              DotcodeReadStatus::no_strip);
    // A piece cut from inside the digits, shorter than the distance to the next counter zero: no digits.
    auto piece = strip(data, 1, DotcodeEncoding::ecc5, {.thickness = 9, .begin_zone = 10});
    for (auto& row : piece) row = row.substr(11, 40);
    EXPECT_FALSE(read_dotcode(piece).ok());
}

// Up to 5e symbols blanked or falsified: restored. Erasures alone up to 10e symbols.
TEST(DotcodeDecoder, CorrectsDamageWithinTheParity) {
    std::mt19937 rng(77);
    for (bool vertical : {false, true})
        for (auto e : {DotcodeEncoding::ecc5, DotcodeEncoding::ecc10, DotcodeEncoding::ecc15}) {
            const int level = dotcode_level(e);
            const auto data = random_bytes(rng, 40);
            const DotcodeStripShape shape{.vertical = vertical};
            const auto digits = dotcode_digits(data, 9, e);
            const long long symbols = codeword_symbols(data.size(), e);
            SCOPED_TRACE(::testing::Message() << dotcode_encoding_name(e) << (vertical ? " vertical" : ""));

            // 5e neighbouring symbols blanked (two columns each), anywhere along the digits.
            for (long long first : {0LL, 7LL, symbols - 5 * level - 1}) {
                auto rows = strip(data, 9, e, shape);
                blank_columns(rows, vertical, shape.begin_zone + 2 * first, 10 * level);
                const auto reading = read_dotcode(rows);
                ASSERT_TRUE(reading.ok()) << dotcode_read_status_name(reading.status);
                EXPECT_EQ(reading.data, data);
                EXPECT_EQ(reading.correction.erasures, 5 * level);
            }
            // 10e symbols blanked: erasures only, still restored.
            {
                auto rows = strip(data, 9, e, shape);
                blank_columns(rows, vertical, shape.begin_zone + 6, 20 * level);
                const auto reading = read_dotcode(rows);
                ASSERT_TRUE(reading.ok()) << dotcode_read_status_name(reading.status);
                EXPECT_EQ(reading.data, data);
            }
            // 5e symbols falsified at unknown places.
            {
                auto rows = strip(data, 9, e, shape);
                for (int i = 0; i < 5 * level; ++i) {
                    const long long symbol = (i * 37 + 3) % symbols;
                    falsify_column(rows, shape, shape.begin_zone + 2 * symbol + (i % 2), digits, e);
                }
                const auto reading = read_dotcode(rows);
                ASSERT_TRUE(reading.ok()) << dotcode_read_status_name(reading.status);
                EXPECT_EQ(reading.data, data);
                EXPECT_EQ(reading.correction.errors, 5 * level);
            }
        }
}

// More damage than the parity restores: reported, and never a different message.
TEST(DotcodeDecoder, ReportsDamageBeyondTheParity) {
    std::mt19937 rng(31337);
    int rejected = 0, trials = 0;
    for (auto e : {DotcodeEncoding::ecc5, DotcodeEncoding::ecc10, DotcodeEncoding::ecc15}) {
        const int level = dotcode_level(e);
        const auto data = random_bytes(rng, 30);
        const DotcodeStripShape shape;
        const auto digits = dotcode_digits(data, 2, e);
        const long long symbols = codeword_symbols(data.size(), e);
        // 10e + 1 symbols blanked: not enough parity to fill them.
        auto rows = strip(data, 2, e, shape);
        blank_columns(rows, false, shape.begin_zone, 2 * (10 * level + 1));
        EXPECT_EQ(read_dotcode(rows).status, DotcodeReadStatus::too_damaged);
        // 5e + 1 up to 15e falsified symbols at random places.
        for (int extra = 1; extra <= 10 * level; extra += level) {
            for (int round = 0; round < 8; ++round, ++trials) {
                auto damaged = strip(data, 2, e, shape);
                std::vector<long long> chosen;
                while (static_cast<int>(chosen.size()) < 5 * level + extra) {
                    const long long s = static_cast<long long>(rng() % symbols);
                    if (std::find(chosen.begin(), chosen.end(), s) == chosen.end()) chosen.push_back(s);
                }
                for (long long s : chosen)
                    falsify_column(damaged, shape, shape.begin_zone + 2 * s, digits, e);
                const auto reading = read_dotcode(damaged);
                if (reading.ok())
                    EXPECT_EQ(reading.data, data);
                else
                    ++rejected;
            }
        }
    }
    EXPECT_GT(rejected, trials / 2);
}

// A raw strip has no parity: any unread or wrong digit is reported.
TEST(DotcodeDecoder, RawStripsReportEveryDamage) {
    const std::vector<std::uint8_t> data = {1, 2, 3, 4, 5, 6, 7, 8};
    const auto digits = dotcode_digits(data, 0, DotcodeEncoding::raw);
    const DotcodeStripShape shape;
    for (long long k = 0; k < static_cast<long long>(digits.size()); ++k) {
        auto blanked = strip(data, 0, DotcodeEncoding::raw, shape);
        blank_columns(blanked, false, shape.begin_zone + k, 1);
        EXPECT_FALSE(read_dotcode(blanked).ok()) << k;
        auto falsified = strip(data, 0, DotcodeEncoding::raw, shape);
        falsify_column(falsified, shape, shape.begin_zone + k, digits, DotcodeEncoding::raw);
        EXPECT_FALSE(read_dotcode(falsified).ok()) << k;
    }
}

// Random letters scattered over a strip: the rotation of each row and column is still found by the
// majority of its bits.
TEST(DotcodeDecoder, ScatteredDotErrors) {
    std::mt19937 rng(4);
    const auto data = random_bytes(rng, 20);
    for (bool vertical : {false, true}) {
        auto rows = strip(data, 4, DotcodeEncoding::ecc10, {.vertical = vertical});
        for (auto& row : rows)
            for (auto& c : row)
                if (rng() % 25 == 0) c = "ruld ."[rng() % 6];
        const auto reading = read_dotcode(rows);
        ASSERT_TRUE(reading.ok()) << dotcode_read_status_name(reading.status);
        EXPECT_EQ(reading.data, data);
    }
}

TEST(DotcodeDecoder, DigitStreamChecks) {
    // Lengths no message has.
    EXPECT_EQ(decode_dotcode_digits(std::vector<int>(6, 0), DotcodeEncoding::raw).status,
              DotcodeReadStatus::bad_length);
    EXPECT_EQ(decode_dotcode_digits(std::vector<int>(21, 0), DotcodeEncoding::ecc5).status,
              DotcodeReadStatus::bad_length);
    // A block above 2^40 - 1.
    EXPECT_EQ(decode_dotcode_digits(std::vector<int>(7, 60), DotcodeEncoding::raw).status,
              DotcodeReadStatus::bad_stream);
    // A changed digit that still makes a stream fails the checksum.
    auto digits = dotcode_digits(std::vector<std::uint8_t>{'a', 'b', 'c'}, 0, DotcodeEncoding::raw);
    std::vector<int> changed(digits.begin(), digits.end());
    changed[8] = (changed[8] + 1) % 61;
    EXPECT_EQ(decode_dotcode_digits(changed, DotcodeEncoding::raw).status, DotcodeReadStatus::bad_checksum);
}

// Data symbols of 3719 and 3720 (digit pairs 59 60 and 60 60) enter the code as 0 and 1; erased and
// restored, they come back as what the checksum confirms.
TEST(DotcodeDecoder, RestoresSymbolsAboveTheFieldSize) {
    for (std::uint64_t symbol : {3719ULL, 3720ULL}) {
        // A 6-byte message has two blocks; block 1 (stream bytes 5..9 = data bytes 1..5) gives digits
        // 7..13, so its digits 1 and 2 are stream digits 8 and 9: symbol 4.
        const std::uint64_t value = 3 + 61 * symbol + 61ULL * 61 * 61 * 5;
        std::vector<std::uint8_t> data = {'x'};
        for (int i = 0; i < 5; ++i) data.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
        const auto digits = dotcode_digits(data, 0, DotcodeEncoding::ecc5);
        ASSERT_EQ(digits[8] + 61ULL * digits[9], symbol);
        std::vector<int> d(digits.begin(), digits.end());
        d[8] = d[9] = kUnknownDigit;
        const auto reading = decode_dotcode_digits(d, DotcodeEncoding::ecc5);
        ASSERT_TRUE(reading.ok()) << dotcode_read_status_name(reading.status);
        EXPECT_EQ(reading.data, data);
        EXPECT_EQ(reading.correction.erasures, 1);
    }
}

// The correction alone: random codewords with random errors and erasures within 2e + erasures <= r.
TEST(ReedSolomonDecoder, CorrectsWithinTheBound) {
    std::mt19937 rng(2024);
    const DotcodeField& field = dotcode_field();
    for (auto e : {DotcodeEncoding::ecc5, DotcodeEncoding::ecc10, DotcodeEncoding::ecc15}) {
        const int r = dotcode_parity_symbols(e);
        for (int trial = 0; trial < 40; ++trial) {
            std::vector<int> word(static_cast<std::size_t>(5 + rng() % 300));
            for (int& s : word) s = static_cast<int>(rng() % DotcodeField::kSize);
            const auto parity = dotcode_parity(word, e);
            word.insert(word.end(), parity.begin(), parity.end());
            const int n = static_cast<int>(word.size());
            const int erasures = static_cast<int>(rng() % (r + 1));
            const int errors = static_cast<int>(rng() % ((r - erasures) / 2 + 1));
            std::vector<int> positions;
            while (static_cast<int>(positions.size()) < erasures + errors) {
                const int q = static_cast<int>(rng() % n);
                if (std::find(positions.begin(), positions.end(), q) == positions.end())
                    positions.push_back(q);
            }
            std::vector<int> received = word;
            for (int q : positions)
                received[static_cast<std::size_t>(q)] =
                    (received[static_cast<std::size_t>(q)] + 1 + static_cast<int>(rng() % 3718)) %
                    DotcodeField::kSize;
            const std::vector<int> erased(positions.begin(), positions.begin() + erasures);
            const auto result = rs_correct(field, std::span<int>(received), r, erased);
            ASSERT_TRUE(result.has_value()) << "r=" << r << " errors=" << errors << " erasures=" << erasures;
            EXPECT_EQ(received, word);
            EXPECT_EQ(result->errors, errors);
            EXPECT_EQ(result->erasures, erasures);
        }
        // More erasures than parity, or an erasure outside the word: refused, the word unchanged.
        std::vector<int> word(20, 7);
        std::vector<int> too_many(static_cast<std::size_t>(r + 1));
        for (int i = 0; i <= r; ++i) too_many[static_cast<std::size_t>(i)] = i;
        EXPECT_FALSE(rs_correct(field, std::span<int>(word), r, too_many));
        const std::vector<int> outside = {25};
        EXPECT_FALSE(rs_correct(field, std::span<int>(word), r, outside));
        EXPECT_EQ(word, std::vector<int>(20, 7));
    }
}

// Rectangles of random letters are no strip, whatever their size.
TEST(DotcodeDecoder, RandomLettersAreNoMessage) {
    std::mt19937 rng(99);
    for (int trial = 0; trial < 60; ++trial) {
        std::vector<std::string> rows(static_cast<std::size_t>(1 + rng() % 50));
        const std::size_t cols = 1 + rng() % 150;
        for (auto& row : rows)
            for (std::size_t c = 0; c < cols; ++c) row += "ruld. "[rng() % 6];
        EXPECT_FALSE(read_dotcode(rows).ok());
    }
}

}  // namespace
}  // namespace dotra
