#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>

#include "commands/graphics/PsNumber.h"

namespace dotra {
namespace {

std::string printf_fixed(double value, int decimals) {
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    return buffer;
}

std::string fixed(double value, int decimals) {
    std::string out;
    append_fixed(out, value, decimals);
    return out;
}

TEST(PsNumber, WritesWhatPrintfWrites) {
    const double cases[] = {0,     -0.0,     1,         -1,          0.0005, 0.0015,   1.0625,   -1.0625,
                            2.5,   0.125,    -0.0001,   999999.9995, 1e9,    1e300,    -1e-300,  123.4565,
                            5.669, 0.850393, 72 / 25.4, 1e15 + 0.5,  NAN,    INFINITY, -INFINITY};
    for (double v : cases)
        for (int d = 0; d <= 6; ++d) EXPECT_EQ(fixed(v, d), printf_fixed(v, d)) << v << " " << d;
    std::mt19937_64 random(1);
    std::uniform_real_distribution<double> coordinate(-2000, 2000);
    for (int i = 0; i < 200000; ++i) {
        // Random values, and values close to a tie of the third decimal.
        const double v = i % 2 ? coordinate(random) : std::round(coordinate(random) * 2000) / 2000;
        for (int d : {3, 5}) ASSERT_EQ(fixed(v, d), printf_fixed(v, d)) << v << " " << d;
    }
}

TEST(PsNumber, ThreeDecimalsAsPrintfOverAllMagnitudes) {
    // Seeded random values from 1e-6 to 1e12 of both signs, uniform in the logarithm, and integers and
    // thousandths with a little noise: every branch of the writer (the table form below 1000, the digit
    // loop above it, the exact conversion near ties and for large values).
    std::mt19937_64 random(20261218);
    std::uniform_real_distribution<double> exponent(-6, 12);
    std::uniform_int_distribution<int> thousandths(-2000000, 2000000);
    std::uniform_int_distribution<int> noise(-3, 3);
    for (int i = 0; i < 1000000; ++i) {
        double v = 0;
        switch (i % 3) {
            case 0: v = std::pow(10.0, exponent(random)); break;
            case 1: v = thousandths(random) / 1000.0; break;
            default:
                v = std::nextafter(thousandths(random) / 1000.0 + 0.0005, noise(random) > 0 ? 1e9 : -1e9);
        }
        if (random() & 1) v = -v;
        ASSERT_EQ(fixed(v, 3), printf_fixed(v, 3)) << std::hexfloat << v;
    }
}

TEST(PsNumber, ThreeDecimalsAtHalfwayCases) {
    // The doubles that lie exactly halfway between two thousandths are the odd sixteenths; printf rounds
    // them to even. Their neighbours one and two steps away must round away from the tie, and the
    // doubles nearest to the decimal halves (not exactly representable) by their exact value.
    for (int k = -40001; k <= 40001; k += 2) {
        const double tie = k / 16.0;
        double below = tie, above = tie;
        for (int step = 0; step < 3; ++step) {
            for (double v : {tie, below, above})
                ASSERT_EQ(fixed(v, 3), printf_fixed(v, 3)) << std::hexfloat << v;
            below = std::nextafter(below, -INFINITY);
            above = std::nextafter(above, INFINITY);
        }
    }
    for (int k = -200000; k <= 200000; ++k) {
        const double half = (2.0 * k + 1) / 2000;
        for (double v : {half, std::nextafter(half, -INFINITY), std::nextafter(half, INFINITY)})
            ASSERT_EQ(fixed(v, 3), printf_fixed(v, 3)) << std::hexfloat << v;
    }
    // Where the quick form ends: the integer part 999 and above, and the carry into it.
    for (double v :
         {999.9994999, 999.9995, 999.99950001, 999.999, 998.9995, 999.0, 1000.0, 1000.0005, 999999.9995})
        for (double w : {v, std::nextafter(v, 0.0), std::nextafter(v, 1e9), -v})
            EXPECT_EQ(fixed(w, 3), printf_fixed(w, 3)) << std::hexfloat << w;
    for (double v : {-0.0, -1e-9, -0.0004999, -0.0005, -0.0005000001, 1e-300, -1e300, 0x1p53, std::nan(""),
                     -std::nan("")})
        EXPECT_EQ(fixed(v, 3), printf_fixed(v, 3)) << v;
}

}  // namespace
}  // namespace dotra
