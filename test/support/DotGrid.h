// Dot grids as text, so tests compare whole grids and a failure shows the rows side by side: one string
// per row, one character per grid point: r u l d (displaced dot), '.' (undisplaced dot), ' ' (no dot).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dotra {
struct PageDotBuffer;
}

namespace test_support {

using GridRows = std::vector<std::string>;

// The rows of a row-major grid of cells with the given stride (characters from one row to the next).
GridRows window_rows(std::string_view cells, int width, int height, int stride);
inline GridRows window_rows(std::string_view cells, int width, int height) {
    return window_rows(cells, width, height, width);
}

// The code window of the generator with its top-left at (x0, y0) in section (sx, sy), in letters.
GridRows code_window(long long x0, long long y0, int width, int height, int sx = 0, int sy = 0);

// The rectangle of the page buffer with its top-left at (row, col), clipped to the buffer.
GridRows buffer_rows(const dotra::PageDotBuffer& buffer, int row, int col, int width, int height);
// All rows of the page buffer.
GridRows buffer_rows(const dotra::PageDotBuffer& buffer);

// A page buffer holding the rows (all of the width of the first row); every row counts as used.
dotra::PageDotBuffer buffer_from_rows(const GridRows& rows);

// The grid with a border of undisplaced dots in its outermost rows and columns.
GridRows with_null_border(GridRows rows);

// The rows joined by newlines, each row ending with one (blanks at a row's end are kept).
std::string grid_text(const GridRows& rows);
// The rows of text written as grid_text writes them; a final line without newline counts as a row.
GridRows parse_grid(std::string_view text);

// Grid points that are not blank.
std::size_t count_dots(const GridRows& rows);

}  // namespace test_support
