/*
 * Turns dot cells into lists of row strings and back, so that tests can compare whole grids. The
 * generator's output goes through window_rows, page buffers through buffer_rows, and
 * buffer_from_rows builds a page buffer from rows. The functions share no state and return copies,
 * so a result stays valid after its source is gone.
 */
#include "test/support/DotGrid.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "commands/pattern/PageDotBuffer.h"
#include "pattern/code/PatternCode.h"

namespace test_support {

GridRows window_rows(std::string_view cells, int width, int height, int stride) {
    GridRows rows;
    if (width <= 0 || height <= 0) return rows;
    for (int j = 0; j < height; ++j) {
        // With "abc", width 3 and height 5, row 1 would start at 3, the end of the cells, so one
        // row comes back. Without the check, substr would add an empty row there and throw at row
        // 2.
        const std::size_t start = static_cast<std::size_t>(j) * stride;
        if (start >= cells.size()) break;
        rows.emplace_back(cells.substr(start, static_cast<std::size_t>(width)));
    }
    return rows;
}

GridRows code_window(long long x0, long long y0, int width, int height, int sx, int sy) {
    std::string cells(static_cast<std::size_t>(width) * height, ' ');
    // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
    // After a failure the rows are still returned.
    EXPECT_EQ(1, dotra::generate_pattern(static_cast<int>(x0), static_cast<int>(y0), width, height, sx, sy,
                                         width, dotra::kDotAlphabet, cells.data(), 1))
        << "code window at " << x0 << ", " << y0;
    return window_rows(cells, width, height);
}

GridRows buffer_rows(const dotra::PageDotBuffer& buffer, int row, int col, int width, int height) {
    GridRows rows;
    // For a buffer of 3 rows, row 1 with height 5 gives rows 1 and 2, and row -1 with height 2
    // gives row 0 alone.
    const int first = std::max(row, 0), last = std::min(row + height, buffer.rows);
    const int left = std::max(col, 0), right = std::min(col + width, buffer.cols);
    // A rectangle beside the buffer yields empty strings. The test on right > left keeps a
    // negative width from becoming a huge unsigned length.
    for (int r = first; r < last; ++r)
        rows.emplace_back(right > left ? buffer.row(r).substr(left, right - left) : std::string_view{});
    return rows;
}

GridRows buffer_rows(const dotra::PageDotBuffer& buffer) {
    return buffer_rows(buffer, 0, 0, buffer.cols, buffer.rows);
}

dotra::PageDotBuffer buffer_from_rows(const GridRows& rows) {
    dotra::PageDotBuffer b;
    b.rows = static_cast<int>(rows.size());
    b.cols = rows.empty() ? 0 : static_cast<int>(rows.front().size());
    for (const auto& r : rows) {
        EXPECT_EQ(static_cast<int>(r.size()), b.cols) << "rows of different widths";
        std::string row = r;
        // Cutting or padding to the first row's width keeps cells at rows * cols even after the
        // expectation above has failed.
        row.resize(static_cast<std::size_t>(b.cols), dotra::kNoDot);
        b.cells.insert(b.cells.end(), row.begin(), row.end());
    }
    b.last_used_rows = b.rows;
    return b;
}

GridRows with_null_border(GridRows rows) {
    if (rows.empty()) return rows;
    // The sides come first, then the whole first and last rows; a grid of one row becomes
    // undisplaced dots throughout.
    for (auto& row : rows)
        if (!row.empty()) row.front() = row.back() = dotra::kNullDot;
    rows.front().assign(rows.front().size(), dotra::kNullDot);
    rows.back().assign(rows.back().size(), dotra::kNullDot);
    return rows;
}

std::string grid_text(const GridRows& rows) {
    std::string text;
    for (const auto& row : rows) text += row + "\n";
    return text;
}

GridRows parse_grid(std::string_view text) {
    GridRows rows;
    while (!text.empty()) {
        const auto end = text.find('\n');
        rows.emplace_back(text.substr(0, end));
        // Without a newline, substr has already taken the whole rest as the last row.
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return rows;
}

// Undisplaced dots count too: "ruld" and ". u " give 4 + 2 = 6.
std::size_t count_dots(const GridRows& rows) {
    std::size_t n = 0;
    for (const auto& row : rows)
        n += static_cast<std::size_t>(
            std::count_if(row.begin(), row.end(), [](char c) { return c != dotra::kNoDot; }));
    return n;
}

}  // namespace test_support
