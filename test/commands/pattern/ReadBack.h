// Test support around DotReader: rendering PostScript with Ghostscript, where the page arithmetic puts
// each grid point in the picture, and checks of what was read there.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "commands/pattern/DotGeometry.h"
#include "commands/pattern/PageStart.h"
#include "pattern/read/DotReader.h"
#include "pattern/read/PositionDecoder.h"

namespace dotra::test {

using read::Cell;
using read::decode_grid;
using read::decode_position;
using read::Dot;
using read::DotGrid;
using read::find_dots;
using read::GreyImage;
using read::Position;
using read::read_pam_black;
using read::read_pgm;

struct TempDir {
    std::filesystem::path path;
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
};

bool have_ghostscript();

// Renders one page (the first unless told) of ps into a grey PGM at dpi, on a device of the given size
// in points; extra options go in front of the file.
bool run_ghostscript(const std::filesystem::path& ps, const std::filesystem::path& pgm, int dpi,
                     double width_pt, double height_pt, int page = 1, const std::string& device = "pgmraw",
                     const std::vector<std::string>& extra = {});

// Where a page's dots land: enough of the page arithmetic to predict the picture position of the grid
// point of every buffer cell.
struct PagePlacement {
    PageFrame frame;
    DotGeometry geometry;
    int rows = 0;      // buffer rows
    double bleed = 0;  // points
    int renderer = 1;
    int dpi = 600;
    double shift_pt = 0;       // extra translation in front of the page
    double device_height = 0;  // points
    int ink_threshold = 230;   // grey level below which a pixel is ink

    std::pair<double, double> predicted(int row, int col) const;
};

// Finds the dots of the picture and their grid.
DotGrid read_dots(const GreyImage& image, const PagePlacement& placement);

// A plain A4 page (210 x 297 mm, no crop marks, the one-dot font) rendered at dpi.
PagePlacement a4_placement(int dpi = 600);

// Renders one page of ps into a CMYK picture (pam) and reads the dots of its black plate, which is what
// a pen's camera sees whatever coloured inks lie under the dots. Empty when rendering fails.
std::optional<DotGrid> read_black_plate(const std::filesystem::path& ps, const std::filesystem::path& pam,
                                        const PagePlacement& placement, int page = 1);

// A rectangle of buffer cells and the pattern coordinates of its top-left cell.
struct ExpectedCode {
    int row, col, width, height;
    long long x0, y0;
    int sx = 0, sy = 0;
    bool border = true;  // outermost rows and columns undisplaced
};

// Cells of the rectangle whose letter read back differs from the code (or was not read).
std::size_t code_mismatches(const DotGrid& grid, const PagePlacement& placement, const ExpectedCode& e);

// The position a pen decodes from the 6 x 6 dots whose top-left is buffer cell (row, col).
std::optional<Position> pen_position(const DotGrid& grid, const PagePlacement& placement, int row, int col);

// Dots read whose grid point lies inside the buffer cells [0, rows) x [0, cols).
std::size_t dots_inside(const DotGrid& grid, const PagePlacement& placement, int rows, int cols);

}  // namespace dotra::test
