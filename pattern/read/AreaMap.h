// The fifth stage of reading a page: areas. Accepted windows that agree on their section pair and on
// the translation from grid cells to pattern positions belong to one area; grid points without dots
// between code of one area are gaps; windows of code that do not decode are failing and join the area
// they touch, or form areas of their own that decode nowhere (unreadable code, or a dotcode strip).
#pragma once

#include <cstdint>
#include <vector>

#include "pattern/read/DotcodeDecoder.h"
#include "pattern/read/WindowAcceptance.h"

namespace dotra::read {

// Cells (c0..c1, r0..r1 inclusive) of a region of the grid.
struct CellBox {
    int c0 = 0, r0 = 0, c1 = -1, r1 = -1;
    void add(int c, int r);
    bool empty() const { return c1 < c0; }
};

// Decoded windows that belong together: the same section pair and the same translation from grid
// cells to pattern positions (pattern X = cell column + tx, Y = cell row + ty). Failing windows join
// the area they touch; failing windows that touch none form areas of their own, with decoded 0.
struct Area {
    bool decodes = true;  // false: no window of it decodes (an unreadable area, or a dotcode strip)
    int sx = 0, sy = 0;
    long long tx = 0, ty = 0;
    std::size_t decoded = 0, failing = 0;
    CellBox cells;                         // grid points covered by its windows
    std::vector<CellBox> failing_regions;  // connected groups of failing windows (their grid points)
    std::size_t failing_region_count = 0;  // all of them; the list holds the largest
    // For an area that does not decode: what the dotcode strip reader makes of its dots (status
    // no_strip when it is no strip).
    DotcodeMessageReading strip;
    int part_of = -1;  // an undecoded area read together with the one named here (one strip in pieces)
    bool is_strip() const { return !decodes && strip.status != DotcodeReadStatus::no_strip; }
};

struct AreaMap {
    int cols = 0, rows = 0;
    std::vector<char> cells;      // the letters, with gaps ('g') marked and misread dots amid an area '?'
    std::vector<Window> windows;  // accepted ones decoded, failing ones of areas failing
    std::vector<Area> areas;
    std::vector<std::int32_t> window_area;  // area of every window, -1 for none
};

// The stage: areas of the accepted windows over the letters.
AreaMap map_areas(GridLetters letters, std::vector<Window> windows, unsigned threads = 1);

}  // namespace dotra::read
