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

}  // namespace
}  // namespace dotra
