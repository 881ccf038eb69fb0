// Reads the position pattern of a whole page picture as a pen would, robust to what printing and
// scanning do to it: the grid may be rotated by a few degrees and scaled by a few percent, the lighting
// uneven, the dots blurred and noisy.
//
// The reader runs in stages, each a function from one stage's result to the next: the dots against a
// local threshold (DotDetector), the grid and its phase, tile by tile (GridFit), the letter of every
// grid point (LetterReader), every complete 6 x 6 window decoded and accepted where its neighbours
// confirm it (WindowAcceptance), the areas the accepted windows form (AreaMap), and the dotcode strips
// among the areas that do not decode (AreaStrips).
#pragma once

#include <cstdint>
#include <vector>

#include "pattern/read/AreaMap.h"
#include "pattern/read/DotReader.h"
#include "pattern/read/GridFit.h"
#include "pattern/read/PositionDecoder.h"
#include "pattern/read/RowFeed.h"

namespace dotra::read {

struct ReadOptions {
    double dpi = 600;      // pixels per inch of the picture
    unsigned threads = 1;  // threads the reader may use (1: the calling one alone)
    // The picture's rows as they are loaded, when reading starts before it is whole (nullptr: it is).
    // A picture that ends early reads as nothing.
    const RowFeed* feed = nullptr;
};

// The reading of a page: its grid (cell (c, r) is grid point (c + i0, r + j0)), the letter of every
// cell, every window by its top-left cell and the areas.
struct PageReading : PageGrid {
    int image_width = 0, image_height = 0;
    double dpi = 600;
    std::size_t dots = 0;  // dots found

    std::vector<char> cells;
    std::vector<Window> windows;  // by top-left cell

    std::vector<Area> areas;
    std::vector<std::int32_t> window_area;  // area of every window, -1 for none

    char cell(int c, int r) const { return cells[static_cast<std::size_t>(r) * cols + c]; }
    const Window& window(int c, int r) const { return windows[static_cast<std::size_t>(r) * cols + c]; }
    // Grid step in micrometres.
    double grid_step_um() const { return pitch > 0 ? pitch / dpi * 25400.0 : 0; }
};

PageReading read_page(const GreyImage& image, const ReadOptions& options);

}  // namespace dotra::read
