/*
 * Turns a stream of base-61 digits into page letters, each combining two rotated readings of one
 * 63-bit sequence. Column rotations carry the digits and zone markers and are computed once; row
 * rotations are stepped along from header digits and a fixed row sequence. Shape and fit are
 * checked before any cell is written, so a refused call leaves the grid as it was. The string
 * version allocates a grid of the strip's exact size and runs the same writer on it.
 */
#include "pattern/code/DotcodeStrip.h"

#include "pattern/code/DotcodeTables.h"
#include "pattern/code/PatternSequences.h"

namespace dotra {

namespace {

using dotcode_tables::kHeaderTable;
using dotcode_tables::kRowSequence;
using pattern_tables::kMain;

// The remainder in C++ takes the dividend's sign, so 63 is added to keep negative input in 0..62:
// -10 gives 53.
int mod63(long long v) { return static_cast<int>((v % 63 + 63) % 63); }

}  // namespace

std::optional<DotcodeHeader> dotcode_header_digits(int number) {
    if (number < 0 || number > kDotcodeMaxHeaderNumber) return std::nullopt;
    DotcodeHeader h{};
    // Starting one higher suits the strict comparison below, which leaves rest at 1 or more.
    // Number 2 starts at 3 and yields h_0..h_6 = 2, 2, 1, 2, 0, 0, 0.
    int rest = number + 1, b = 6;
    for (int i = 6; i >= 0; --i) {
        int count = 0;
        // Within 0..394 no digit exceeds 2; the bound only guards the loop.
        while (rest > kHeaderTable[i][b] && count < 3) {
            rest -= kHeaderTable[i][b];
            b = (b + 1) % 7;
            ++count;
        }
        h[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(count);
        // Steps b back by one, so a row moves it by count - 1 in total.
        b = (b + 6) % 7;
    }
    return h;
}

bool write_dotcode_strip(std::span<const std::uint8_t> digits, DotcodeEncoding e,
                         const DotcodeStripShape& shape, std::span<char> cells, long long stride,
                         long long row0, long long col0) {
    if (shape.thickness < 1 || shape.begin_zone < 0 || shape.end_zone < 0 || stride < 1) return false;
    const long long length = dotcode_strip_length(static_cast<long long>(digits.size()), shape);
    const long long rows = static_cast<long long>(cells.size()) / stride;
    if (row0 < 0 || col0 < 0 || row0 + dotcode_page_rows(length, shape) > rows ||
        col0 + dotcode_page_cols(length, shape) > stride)
        return false;
    const DotcodeHeader header = *dotcode_header_digits(dotcode_header_number(e, shape.vertical));
    const char* letters =
        shape.vertical ? dotcode_tables::kVerticalLetters : dotcode_tables::kHorizontalLetters;
    // With a begin zone of 10, g is 53 and the counter wraps to 0 at column 10.
    const int g = mod63(-shape.begin_zone);

    // Column rotations w_k; the column counter z is g at column 0 and 0 at the first digit.
    std::vector<int> w(static_cast<std::size_t>(length));
    // The zone constants 10 and 11 are the markers 61 and 62 plus 12, mod 63.
    for (long long k = 0; k < length; ++k) {
        const int z = mod63(g + k);
        const long long d = k - shape.begin_zone;
        if (d < 0)
            w[static_cast<std::size_t>(k)] = mod63(10 * z + 10);
        else if (d < static_cast<long long>(digits.size()))
            w[static_cast<std::size_t>(k)] = mod63(digits[static_cast<std::size_t>(d)] + 10 * z + 12);
        else
            w[static_cast<std::size_t>(k)] = mod63(10 * z + 11);
    }
    int a = g;  // rotation of row r
    for (long long r = 0; r < shape.thickness; ++r) {
        const int phase = static_cast<int>(r % 63);
        int y_index = a;  // (a + k) mod 63
        for (long long k = 0; k < length; ++k) {
            int x_index = w[static_cast<std::size_t>(k)] + phase;
            // Both terms are at most 62, so one subtraction is enough.
            if (x_index >= 63) x_index -= 63;
            const int bits =
                kMain[static_cast<std::size_t>(x_index)] + 2 * kMain[static_cast<std::size_t>(y_index)];
            if (++y_index == 63) y_index = 0;
            const long long row = shape.vertical ? row0 + k : row0 + r;
            const long long col = shape.vertical ? col0 + shape.thickness - 1 - r : col0 + k;
            cells[static_cast<std::size_t>(row * stride + col)] = letters[bits];
        }
        // Adding 59 equals subtracting 4 mod 63. From 53, with sequence value 0 and header digit
        // 2, the next rotation is 118 mod 63 = 55.
        a = mod63(a + kRowSequence[static_cast<std::size_t>(phase)] +
                  3 * header[static_cast<std::size_t>(r % 7)] + 59);
    }
    return true;
}

std::vector<std::string> dotcode_strip_rows(std::span<const std::uint8_t> digits, DotcodeEncoding e,
                                            const DotcodeStripShape& shape) {
    const long long length = dotcode_strip_length(static_cast<long long>(digits.size()), shape);
    const long long rows = dotcode_page_rows(length, shape), cols = dotcode_page_cols(length, shape);
    if (rows < 1 || cols < 1) return {};
    std::vector<char> cells(static_cast<std::size_t>(rows * cols), ' ');
    // Still fails when a negative zone is hidden by enough digits to keep the length positive.
    if (!write_dotcode_strip(digits, e, shape, cells, cols, 0, 0)) return {};
    std::vector<std::string> out;
    for (long long r = 0; r < rows; ++r)
        out.emplace_back(cells.begin() + r * cols, cells.begin() + (r + 1) * cols);
    return out;
}

}  // namespace dotra
