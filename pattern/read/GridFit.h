// The second stage of reading a page: the grid the dots sit on, and its phase. A seed tile gets a grid
// of its own from its dots' nearest neighbours; one map of grid indices for the whole page grows from
// it ring by ring, corrected by the phase of the dots (summed as unit vectors, they point to where
// their grid lines lie, whatever their letters); every tile then takes the map's grid or, where the
// map fits it clearly worse, its own. Grid indices agree over the page.
#pragma once

#include <utility>
#include <vector>

#include "pattern/read/DotDetector.h"

namespace dotra::read {

constexpr double kDotOffset = 1.0 / 6;  // dot displacement in grid steps (0.05 mm of 0.3 mm)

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

struct PageGrid {
    // Tiles of the picture and their fitted grids (no tiles: no grid was found).
    int tile_size = 0, tiles_x = 0, tiles_y = 0;
    std::vector<Lattice> tiles;

    // The grid: cols x rows grid points; cell (c, r) is grid point (c + i0, r + j0).
    int cols = 0, rows = 0;
    int i0 = 0, j0 = 0;

    double pitch = 0;     // pixels per grid step (median over the fitted tiles)
    double rotation = 0;  // degrees, positive clockwise on the picture

    bool has_grid() const { return cols > 0 && rows > 0; }
    std::size_t cell_count() const { return static_cast<std::size_t>(cols) * rows; }
    // Picture position of cell (c, r), through the grid of the tile it lies in.
    std::pair<double, double> pixel_of(double c, double r) const;
    // The cell a picture position falls in (may lie outside 0..cols-1, 0..rows-1).
    std::pair<int, int> cell_at(double x, double y) const;
    const Lattice* lattice_at(double x, double y) const;
};

// The stage: the grid of a picture of width x height pixels from its dots. A grid without cells when
// the dots show none.
PageGrid fit_grid(const PageDots& dots, int width, int height, unsigned threads = 1);

// The same grid turned by quarter * 90 degrees: the page's rows run along what were its columns (one
// quarter) or backwards (two). For pages that lie turned on the scanner.
PageGrid turn_grid(PageGrid grid, int quarter, int width, int height);

}  // namespace dotra::read
