// The text form of dot grids that the pattern tests compare.
#include <gtest/gtest.h>

#include "commands/pattern/PageDotBuffer.h"
#include "test/support/DotGrid.h"

namespace test_support {
namespace {

TEST(DotGridText, RowsAndTextRoundTrip) {
    const GridRows rows = {"ruld", ". u ", "    "};
    EXPECT_EQ(grid_text(rows), "ruld\n. u \n    \n");
    EXPECT_EQ(parse_grid(grid_text(rows)), rows);
    EXPECT_EQ(parse_grid("ur\n.."), (GridRows{"ur", ".."}));  // a last row without newline
    EXPECT_TRUE(parse_grid("").empty());
    EXPECT_EQ(count_dots(rows), 6u);
}

TEST(DotGridText, WindowsAndBuffers) {
    EXPECT_EQ(window_rows("abcdefgh", 3, 2, 4), (GridRows{"abc", "efg"}));
    EXPECT_EQ(window_rows("abc", 3, 5), (GridRows{"abc"}));  // never beyond the cells
    auto b = buffer_from_rows({"ur  ", " ld.", "...."});
    EXPECT_EQ(b.cols, 4);
    EXPECT_EQ(b.rows, 3);
    EXPECT_EQ(buffer_rows(b), (GridRows{"ur  ", " ld.", "...."}));
    EXPECT_EQ(buffer_rows(b, 1, 1, 2, 5), (GridRows{"ld", ".."}));  // clipped at the bottom
    EXPECT_EQ(buffer_rows(b, -1, -1, 2, 2), (GridRows{"u"}));       // and at the top left
    EXPECT_EQ(with_null_border({"rrr", "rrr", "rrr"}), (GridRows{"...", ".r.", "..."}));
}

TEST(DotGridText, CodeWindowIsTheGeneratorsLetters) {
    const GridRows w = code_window(0, 0, 8, 6);
    ASSERT_EQ(w.size(), 6u);
    EXPECT_EQ(w[0], "uulluldu");
    EXPECT_EQ(count_dots(w), 48u);
}

}  // namespace
}  // namespace test_support
