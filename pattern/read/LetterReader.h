// The third stage of reading a page: the letter of every grid point, from the dots near it under the
// grid of its tile. Faint dots the thresholds missed are looked for again where code surrounds an
// empty grid point; undisplaced dots off a frame line are code dots displaced too little.
#pragma once

#include <vector>

#include "pattern/read/DotDetector.h"
#include "pattern/read/GridFit.h"

namespace dotra::read {

// Letters of the grid points: r u l d, '.' undisplaced, ' ' no dot, '?' a dot that could not be read,
// '#' no dot but ink over the grid point, 'g' no dot inside an area (a gap; set by the area stage).
inline bool is_code(char c) { return c == 'r' || c == 'u' || c == 'l' || c == 'd'; }

// The letter of a dot displaced by (du, dv) grid steps from its grid point.
char classify(double du, double dv);

struct GridLetters {
    int cols = 0, rows = 0;
    std::vector<char> cells;  // by row, cols x rows
    // The grid lines' own offsets were taken from dots that scatter as much about them: reading
    // without them may do better.
    bool offsets_uncertain = false;

    char at(int c, int r) const { return cells[static_cast<std::size_t>(r) * cols + c]; }
};

// The stage: letters of every cell of the grid, with each grid line's own offset taken away (or not).
GridLetters read_letters(const GreyImage& image, const PageDots& dots, const PageGrid& grid,
                         bool line_offsets = true);

}  // namespace dotra::read
