// Test support: whether two readings of the same picture or letters (on other threads, say) give the
// same windows and areas, field by field.
#pragma once

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "pattern/read/AreaMap.h"

namespace dotra::test {

// Entry k is compared with entry k, so the same windows in another order fail. The size check is
// fatal and comes first: it returns from this function before the loop could index past the
// shorter vector.
inline void expect_same_windows(const std::vector<read::Window>& got, const std::vector<read::Window>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t k = 0; k < got.size(); ++k) {
        const read::Window &a = got[k], &b = want[k];
        ASSERT_TRUE(a.state == b.state && a.x == b.x && a.y == b.y && a.sx == b.sx && a.sy == b.sy) << k;
    }
}

inline void expect_same_areas(const std::vector<read::Area>& got, const std::vector<read::Area>& want) {
    ASSERT_EQ(got.size(), want.size());
    auto box = [](const read::CellBox& c) { return std::tie(c.c0, c.r0, c.c1, c.r1); };
    for (std::size_t k = 0; k < got.size(); ++k) {
        SCOPED_TRACE(k);
        // Tied references compare as one tuple, so a single failure covers eight fields at once.
        // It is not fatal, and the boxes below are still compared for the same k.
        const read::Area &a = got[k], &b = want[k];
        EXPECT_EQ(std::tie(a.decodes, a.sx, a.sy, a.tx, a.ty, a.decoded, a.failing, a.failing_region_count),
                  std::tie(b.decodes, b.sx, b.sy, b.tx, b.ty, b.decoded, b.failing, b.failing_region_count));
        EXPECT_EQ(box(a.cells), box(b.cells));
        // Fatal, because the loop below indexes both lists by the length of the first.
        ASSERT_EQ(a.failing_regions.size(), b.failing_regions.size());
        for (std::size_t f = 0; f < a.failing_regions.size(); ++f)
            EXPECT_EQ(box(a.failing_regions[f]), box(b.failing_regions[f]));
    }
}

}  // namespace dotra::test
