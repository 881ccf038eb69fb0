// Reads the position pattern of a whole page picture as a pen would, robust to what printing and
// scanning do to it: the grid may be rotated by a few degrees and scaled by a few percent, the lighting
// uneven, the dots blurred and noisy.
//
// The reader finds the dots against a local threshold, fits the grid tile by tile (each tile starts
// from the grid of a fitted neighbour, so grid indices agree over the page), gives every grid point its
// letter and decodes every complete 6 x 6 window. A window counts as decoded only when at least two of
// its eight neighbours decode to the positions that fit it: a misread dot gives some position, and a
// wrong answer is worse than none.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "pattern/read/DotReader.h"
#include "pattern/read/DotcodeDecoder.h"
#include "pattern/read/PositionDecoder.h"

namespace dotra::read {

struct ReadOptions {
    double dpi = 600;  // pixels per inch of the picture
};

// Where grid point (i, j) lies in the picture: origin + i * a + j * b (pixels).
struct Lattice {
    double ox = 0, oy = 0;
    double ax = 0, ay = 0;  // one step along a row (to the right)
    double bx = 0, by = 0;  // one step down a column
    bool fitted = false;

    std::pair<double, double> point(double i, double j) const {
        return {ox + i * ax + j * bx, oy + i * ay + j * by};
    }
    // Grid coordinates of a pixel position.
    std::pair<double, double> index(double x, double y) const;
};

// Letters of the grid points: r u l d, '.' undisplaced, ' ' no dot, '?' a dot that could not be read,
// '#' no dot but ink over the grid point, 'g' no dot inside an area (a gap).
enum class WindowState : std::uint8_t {
    none,     // not a window of an area (incomplete at an edge, or no pattern)
    failing,  // inside an area, but it does not decode (or not consistently with its neighbours)
    decoded,
};

struct Window {
    WindowState state = WindowState::none;
    std::int32_t x = 0, y = 0;  // pattern position of the top-left dot
    std::uint8_t sx = 0, sy = 0;
};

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

struct PageReading {
    int image_width = 0, image_height = 0;
    double dpi = 600;
    std::size_t dots = 0;  // dots found

    // The grid: cols x rows grid points; cell (c, r) is grid point (c + i0, r + j0).
    int cols = 0, rows = 0;
    int i0 = 0, j0 = 0;
    std::vector<char> cells;
    std::vector<Window> windows;  // by top-left cell

    // Tiles of the picture and their fitted grids.
    int tile_size = 0, tiles_x = 0, tiles_y = 0;
    std::vector<Lattice> tiles;

    std::vector<Area> areas;
    std::vector<std::int32_t> window_area;  // area of every window, -1 for none

    double pitch = 0;     // pixels per grid step (median over the fitted tiles)
    double rotation = 0;  // degrees, positive clockwise on the picture

    char cell(int c, int r) const { return cells[static_cast<std::size_t>(r) * cols + c]; }
    const Window& window(int c, int r) const { return windows[static_cast<std::size_t>(r) * cols + c]; }
    bool has_grid() const { return cols > 0 && rows > 0; }
    // Picture position of cell (c, r), through the grid of the tile it lies in.
    std::pair<double, double> pixel_of(double c, double r) const;
    // The cell a picture position falls in (may lie outside 0..cols-1, 0..rows-1).
    std::pair<int, int> cell_at(double x, double y) const;
    const Lattice* lattice_at(double x, double y) const;
    // Grid step in micrometres.
    double grid_step_um() const { return pitch > 0 ? pitch / dpi * 25400.0 : 0; }
};

// Dots of a picture against a local threshold: connected dark specks no bigger than about half a grid
// step at the given nominal pitch (pixels per step). Larger ink (text, lines, bars) is left out.
std::vector<Dot> find_dots_local(const GreyImage& image, double nominal_pitch);

PageReading read_page(const GreyImage& image, const ReadOptions& options);

}  // namespace dotra::read
