/*
 * Checks the dot pattern generator against a slow model and against properties the pattern must
 * have. The model sums differences line by line into shifts mod 63, then reads two bits of the
 * main sequence for each letter; shift_sequence and generate_pattern must agree with it wherever
 * its tables reach. Farther out, where such tables would be too long, the tests compare
 * neighbouring starts or decode 6 x 6 windows back to their position. The remaining tests cover
 * the calling rules: stride, overwrite flag, custom alphabet, rejected arguments, threads and the
 * named-argument form. Random cases use fixed seeds, so a failure repeats.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

#include "pattern/code/PatternCode.h"
#include "pattern/code/PatternSequences.h"
#include "pattern/read/PositionDecoder.h"
#include "test/support/Capture.h"
#include "test/support/DotGrid.h"

namespace dotra {
namespace {

using namespace pattern_tables;

// Obviously-correct reference: shifts by summing every difference from line 0.
int difference(long long t) {
    // The four periods 236, 233, 31 and 241 share no factor, so the differences repeat only after
    // their product, 410815348 lines, the same number as the upper coordinate bound in the error
    // messages below.
    return 5 + kA1[t % 236] + 3 * kA2[t % 233] + 9 * kA3[t % 31] + 18 * kA4[t % 241];
}

std::vector<int> reference_shifts(int count, int section) {
    std::vector<int> shifts(count);
    long long sum = section;
    for (int t = 0; t < count; ++t) {
        shifts[t] = static_cast<int>(sum % 63);
        sum += difference(t);
    }
    return shifts;
}

// A column's shift is moved on by y and a row's shift by x, so each position takes one bit from
// its column and one from its row. Bits (0,0) give u, (0,1) r, (1,0) l and (1,1) d. Both tables
// must reach the absolute coordinates x and y.
char reference_letter(const std::vector<int>& col_shift, const std::vector<int>& row_shift, int x, int y) {
    const int xbit = kMain[(col_shift[x] + y) % 63];
    const int ybit = kMain[(row_shift[y] + x) % 63];
    static const char letters[2][2] = {{'u', 'r'}, {'l', 'd'}};
    return letters[xbit][ybit];
}

// The generator's window in letters, row by row.
std::vector<std::string> window(int x0, int y0, int w, int h, int sx, int sy) {
    // Entry [j][i] of the result is the letter at x0 + i, y0 + j; sx selects the section of the
    // columns and sy that of the rows.
    return test_support::code_window(x0, y0, w, h, sx, sy);
}

TEST(PatternCode, KnownWindows) {
    EXPECT_EQ(window(0, 0, 8, 6, 0, 0), (std::vector<std::string>{"uulluldu", "udlurrdr", "rrdruduu",
                                                                  "ruldllul", "ulurddur", "rldrduur"}));
    EXPECT_EQ(window(1000, 2000, 8, 4, 5, 7),
              (std::vector<std::string>{"rrrulurd", "ruudrdrr", "lrlrldll", "ddlrrllr"}));
}

TEST(PatternCode, FirstShiftsOfSectionZero) {
    std::vector<std::int32_t> shifts(12);
    // The arguments are first line, section and offset; the size of the vector sets how many
    // shifts are written.
    shift_sequence(0, 0, 0, shifts);
    EXPECT_EQ(shifts, (std::vector<std::int32_t>{0, 5, 10, 15, 20, 25, 61, 3, 44, 58, 9, 22}));
}

TEST(PatternCode, FastStartAgreesWithSummedShifts) {
    constexpr int kLines = 2'000'000;  // several periods of every secondary sequence and their products
    for (int section : {0, 17, 62}) {
        const auto reference = reference_shifts(kLines, section);
        std::mt19937 rng(section);
        for (int trial = 0; trial < 300; ++trial) {
            // Stopping 100 short of the table's end keeps the 40 lines read from t0 inside the
            // reference.
            const int t0 = std::uniform_int_distribution<int>(0, kLines - 100)(rng);
            const int offset = std::uniform_int_distribution<int>(0, 1000)(rng);
            std::vector<std::int32_t> got(40);
            shift_sequence(t0, section, offset, got);
            // The offset is added to each shift before the reduction mod 63, as moving down a
            // column by that many rows would do.
            for (int i = 0; i < 40; ++i)
                ASSERT_EQ(got[i], (reference[t0 + i] + offset) % 63) << t0 << "+" << i;
        }
    }
}

TEST(PatternCode, FastStartIsConsistentFarFromTheOrigin) {
    // Far out, a sequence started one line later must continue the earlier one, line by line.
    std::mt19937 rng(7);
    for (int trial = 0; trial < 2000; ++trial) {
        // The first trial is pinned to the far end, which random draws would hardly hit; the ten
        // lines then run up to one below the largest coordinate.
        const int t0 = trial == 0 ? kPatternMaxCoordinate - 10
                                  : std::uniform_int_distribution<int>(0, kPatternMaxCoordinate - 10)(rng);
        // b starts one line later and is one shorter, so both end on the same line and b[i] pairs
        // with a[i + 1].
        std::vector<std::int32_t> a(10), b(9);
        shift_sequence(t0, 3, 0, a);
        shift_sequence(t0 + 1, 3, 0, b);
        for (int i = 0; i < 9; ++i) {
            ASSERT_EQ(a[i + 1], b[i]) << t0;
            // Agreement between the two starts alone would miss an error common to both, so each
            // step is also checked against the difference formula.
            ASSERT_EQ(a[i + 1], (a[i] + difference(static_cast<long long>(t0) + i)) % 63) << t0;
        }
    }
}

TEST(PatternCode, AgreesWithReferenceLetterByLetter) {
    // 3000 entries are enough because the window ends before column 2334 and row 2300. Sections 9
    // and 40 differ, so swapping columns and rows would show.
    const auto cols = reference_shifts(3000, 9), rows = reference_shifts(3000, 40);
    const int x0 = 1234, y0 = 2100, w = 1100, h = 200;  // several column strips, a ragged end
    const auto got = window(x0, y0, w, h, 9, 40);
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i)
            ASSERT_EQ(got[j][i], reference_letter(cols, rows, x0 + i, y0 + j)) << i << "," << j;
}

TEST(PatternCode, OverlappingWindowsAgree) {
    // The small windows start at offsets 0 to 5 and are 5 wide and high, so the farthest ends
    // exactly at the edge of this 10 x 10 one. A letter must depend on its absolute position, not
    // on where the window begins.
    const auto big = window(400, 900, 10, 10, 2, 3);
    for (int ox = 0; ox <= 5; ++ox)
        for (int oy = 0; oy <= 5; ++oy) {
            const auto small = window(400 + ox, 900 + oy, 5, 5, 2, 3);
            for (int j = 0; j < 5; ++j) ASSERT_EQ(small[j], big[oy + j].substr(ox, 5)) << ox << "," << oy;
        }
}

TEST(PatternCode, CallsOnSeveralThreadsAgreeWithOneThread) {
    // Nothing is shared between calls: windows made on eight threads at once equal those made alone.
    constexpr int kThreads = 8, kW = 300, kH = 200;
    // All buffers get their full size before a thread starts, so no string is reallocated while
    // another thread writes, and each thread touches only its own.
    std::vector<std::string> alone(kThreads), together(kThreads, std::string(kW * kH, ' '));
    for (int t = 0; t < kThreads; ++t) {
        alone[t].assign(kW * kH, ' ');
        generate_pattern(1000 * t, 7 * t, kW, kH, t, 2 * t, kW, kDotAlphabet, alone[t].data(), 1);
    }
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // Repeating the call makes it likelier that the threads really overlap; with overwrite
            // on, each round writes the whole window again.
            for (int round = 0; round < 20; ++round)
                generate_pattern(1000 * t, 7 * t, kW, kH, t, 2 * t, kW, kDotAlphabet, together[t].data(), 1);
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(alone, together);
}

TEST(PatternCode, EverySixBySixBlockTellsItsPosition) {
    // A pen's decoding, from the properties of the sequences alone, finds every window's own corner.
    std::mt19937 rng(1234);
    for (int trial = 0; trial < 400; ++trial) {
        // Trials 0 and 1 pin x and then y to the last corner whose six columns or rows still fit:
        // the maximum minus 5, plus 5, is the maximum itself.
        const int x = trial == 0 ? kPatternMaxCoordinate - 5
                                 : std::uniform_int_distribution<int>(0, kPatternMaxCoordinate - 5)(rng);
        const int y = trial == 1 ? kPatternMaxCoordinate - 5
                                 : std::uniform_int_distribution<int>(0, kPatternMaxCoordinate - 5)(rng);
        const int sx = std::uniform_int_distribution<int>(0, 62)(rng),
                  sy = std::uniform_int_distribution<int>(0, 62)(rng);
        const auto decoded = read::decode_position(window(x, y, 6, 6, sx, sy));
        ASSERT_TRUE(decoded.has_value()) << x << "," << y;
        // The sections must come back too, so a right corner with a wrong section fails.
        EXPECT_EQ(*decoded, (read::Position{x, y, sx, sy}));
    }
}

TEST(PatternCode, SectionsGiveDifferentPlanes) {
    // One section is changed at a time, so an ignored sx or an ignored sy would each be caught.
    EXPECT_NE(window(0, 0, 8, 8, 0, 0), window(0, 0, 8, 8, 1, 0));
    EXPECT_NE(window(0, 0, 8, 8, 0, 0), window(0, 0, 8, 8, 0, 1));
}

TEST(PatternCode, StrideAndOverwrite) {
    // A 4 x 3 window into a 6-wide grid; the cells beyond the window keep their markers.
    std::string grid(6 * 3, '#');
    // Only two cells are blank, row 0 column 1 and row 1 column 2. With a stride of 6 the second
    // is index 8; a stride taken from the width would put it elsewhere.
    grid[1] = ' ';
    grid[6 + 2] = ' ';
    // Only the low byte of the flag counts: 0x100 is non-zero yet acts as overwrite off, so just
    // the two blanks are filled.
    ASSERT_EQ(1, generate_pattern(0, 0, 4, 3, 0, 0, 6, kDotAlphabet, grid.data(), 0x100));  // low byte clear
    const auto full = window(0, 0, 4, 3, 0, 0);
    EXPECT_EQ(grid, std::string("#") + full[0][1] + "####" + "##" + full[1][2] + "###" + "######");

    // With overwrite on, the markers inside the window are replaced too, while columns 4 and 5 of
    // each row stay '#'.
    ASSERT_EQ(1, generate_pattern(0, 0, 4, 3, 0, 0, 6, kDotAlphabet, grid.data(), 1));
    EXPECT_EQ(grid, full[0] + "##" + full[1] + "##" + full[2] + "##");
}

TEST(PatternCode, FillsOnlyEmptyCellsWhenNotOverwriting) {
    const int w = 45, h = 70;
    std::string grid(static_cast<std::size_t>(w) * h, ' ');
    std::mt19937 rng(11);
    for (auto& c : grid) {
        const int pick = std::uniform_int_distribution<int>(0, 3)(rng);
        // The byte 0xA0 differs from the blank only in its top bit, so a comparison that drops
        // that bit would wrongly fill the cell.
        c = pick == 0   ? '.'
            : pick == 1 ? static_cast<char>('\x20' ^ 0x80)
                        : ' ';  // markers, a byte one bit off the blank, blanks
    }
    // The generator writes in place, so a copy is needed to know afterwards which cells were
    // blank.
    const std::string before = grid;
    ASSERT_EQ(1, generate_pattern(50, 60, w, h, 1, 2, w, kDotAlphabet, grid.data(), 0));
    const auto full = window(50, 60, w, h, 1, 2);
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) {
            const char was = before[static_cast<std::size_t>(j) * w + i];
            ASSERT_EQ(grid[static_cast<std::size_t>(j) * w + i], was == ' ' ? full[j][i] : was)
                << i << "," << j;
        }
}

TEST(PatternCode, CustomAlphabet) {
    std::string grid(8 * 6, '.');
    // The first four characters stand for r, u, l and d in that order, and the fifth marks an
    // empty cell. The grid is filled with '.', so with overwrite off all of it counts as empty;
    // uulluldu becomes 11221231.
    ASSERT_EQ(1, generate_pattern(0, 0, 8, 6, 0, 0, 8, "0123.", grid.data(), 0));
    EXPECT_EQ(grid.substr(0, 8), "11221231");  // uulluldu
}

// One rejected call and the exact text expected on standard output. The pointer borrows from a
// string in the test, which must outlive the table.
struct BadCall {
    int x0, y0, w, h, sx, sy;
    const char* line;
};

TEST(PatternCode, RejectsBadWindowsWithoutTouchingTheGrid) {
    const std::string corner =
        "talvopattern: Error, the coordinates of the top left corner must be in the range [0..410815348].\n";
    const std::string size = "talvopattern: Error, width and height must be positive integers.\n";
    const std::string bottom =
        "talvopattern: Error, the coordinates of the bottom right corner must be in the range "
        "[0..410815348].\n";
    const std::string total =
        "talvopattern: Error, the total size of the pattern is too large. Maximum is 1073741823 dots.\n";
    const std::string section = "talvopattern: Error, section numbers must be in the range [0..62].\n";
    // Each limit is missed narrowly where possible: 32768 x 32768 is 1073741824, one dot over the
    // maximum, and a width of 2 at the last column ends one past it. The row with corner -5 also
    // has a zero width and section 99, yet must report the corner.
    const BadCall cases[] = {
        {-1, 0, 1, 1, 0, 0, corner.c_str()},
        {0, kPatternMaxCoordinate + 1, 1, 1, 0, 0, corner.c_str()},
        {-5, 0, 0, 1, 0, 99, corner.c_str()},  // first failing test wins
        {0, 0, 0, 1, 0, 0, size.c_str()},
        {0, 0, 1, -3, 0, 0, size.c_str()},
        {kPatternMaxCoordinate, 0, 2, 1, 0, 0, bottom.c_str()},
        {0, kPatternMaxCoordinate - 1, 1, 3, 0, 0, bottom.c_str()},
        {0, 0, 32768, 32768, 0, 0, total.c_str()},
        {0, 0, 65536, 65537, 0, 0, total.c_str()},  // the 32-bit product would wrap to 65536
        {0, 0, 1, 1, 63, 0, section.c_str()},
        {0, 0, 1, 1, 0, -1, section.c_str()},
    };
    for (const auto& c : cases) {
        std::string grid(4, 'x');
        const std::string out = test_support::captured_stdout([&] {
            // Overwrite is on, so any write before the rejection would change the 'x' cells
            // checked below.
            EXPECT_EQ(0, generate_pattern(c.x0, c.y0, c.w, c.h, c.sx, c.sy, 1, kDotAlphabet, grid.data(), 1));
        });
        EXPECT_EQ(out, c.line) << c.x0 << "," << c.y0 << " " << c.w << "x" << c.h;
        EXPECT_EQ(grid, "xxxx");
    }
}

TEST(PatternCode, AcceptsTheEdgesOfThePlane) {
    char cell = ' ';
    EXPECT_EQ(1, generate_pattern(kPatternMaxCoordinate, kPatternMaxCoordinate, 1, 1, 62, 62, 1, kDotAlphabet,
                                  &cell, 1));
    EXPECT_NE(cell, ' ');
    std::string row(5, ' ');
    // Starting 4 before the maximum, a width of 5 ends exactly on the last valid column; one more
    // would be rejected.
    EXPECT_EQ(1, generate_pattern(kPatternMaxCoordinate - 4, 0, 5, 1, 0, 0, 5, kDotAlphabet, row.data(), 1));
    EXPECT_EQ(row.find(' '), std::string::npos);
}

// The named front fills exactly what the positional call fills: defaults (stride = width, the engine's
// alphabet, overwrite) and an explicit stride with overwrite off.
TEST(PatternCode, WindowFrontMatchesPositionalCall) {
    std::string positional(6 * 4, ' '), named(6 * 4, ' ');
    ASSERT_EQ(1, generate_pattern(300, 400, 6, 4, 3, 9, 6, kDotAlphabet, positional.data(), 1));
    ASSERT_EQ(1,
              generate_pattern(
                  {.x0 = 300, .y0 = 400, .width = 6, .height = 4, .sx = 3, .sy = 9, .grid = named.data()}));
    EXPECT_EQ(named, positional);

    std::string strided(8 * 3, 'x'), expected(8 * 3, 'x');
    // Both grids start alike with a blank at column 1 only, so the cells that stay 'x' show that
    // overwrite off reached the generator.
    strided[1] = expected[1] = ' ';
    ASSERT_EQ(1, generate_pattern(7, 8, 4, 3, 0, 0, 8, kDotAlphabet, expected.data(), 0));
    ASSERT_EQ(1, generate_pattern({.x0 = 7,
                                   .y0 = 8,
                                   .width = 4,
                                   .height = 3,
                                   .stride = 8,
                                   .grid = strided.data(),
                                   .overwrite = false}));
    EXPECT_EQ(strided, expected);
    // Bad arguments are refused through the named form as well, with the same return value of 0.
    EXPECT_EQ(0, generate_pattern({.x0 = -1, .width = 1, .height = 1, .grid = strided.data()}));
}

}  // namespace
}  // namespace dotra
