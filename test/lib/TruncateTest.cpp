/*
 * Checks that trunc_int and trunc_long cut toward zero, turn NaN into 0 and clamp to the ends of
 * their type, where a plain cast would be undefined.
 */
#include "lib/Truncate.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

namespace dotra {
namespace {

TEST(TruncateTest, EveryDoubleGivesADefinedInteger) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double value;
        int as_int;
        long long as_long;
    };
    // LLONG_MAX is about 9.22e18, so 9.3e18 clamps in both types, while 2147483647.5 clamps in
    // neither.
    const Case cases[] = {
        {std::nan(""), 0, 0},
        {inf, INT_MAX, LLONG_MAX},
        {-inf, INT_MIN, LLONG_MIN},
        {1e300, INT_MAX, LLONG_MAX},
        {-1e300, INT_MIN, LLONG_MIN},
        {2147483647.5, INT_MAX, 2147483647},
        {-2147483648.9, INT_MIN, -2147483648LL},
        {9.3e18, INT_MAX, LLONG_MAX},
        {-2.7, -2, -2},
        {2.7, 2, 2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(trunc_int(c.value), c.as_int) << c.value;
        EXPECT_EQ(trunc_long(c.value), c.as_long) << c.value;
    }
}

}  // namespace
}  // namespace dotra
