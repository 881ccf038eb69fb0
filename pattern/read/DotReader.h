// Reads the dots of a clean rendered page back as a pen would. From a grey picture of the page it finds
// every dot, the grid they sit on, each dot's displacement from its grid point, and so its letter
// (r u l d, '.' undisplaced) and its size. Made for pictures straight from a renderer, where the grid is
// axis-aligned and the pitch is known; PageReader reads scans.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace dotra::read {

struct GreyImage {
    int width = 0, height = 0;
    std::vector<std::uint8_t> pixels;  // row-major, 0 black .. 255 white
    std::uint8_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// A binary PGM (P5, maximum value 255); nullopt when the file is missing or not such a PGM.
std::optional<GreyImage> read_pgm(const std::string& path);

// The black plate of a CMYK PAM (pamcmyk32), as grey: what an infrared pen camera sees, whatever
// coloured inks lie under the dots.
std::optional<GreyImage> read_pam_black(const std::string& path);

struct Dot {
    double x = 0, y = 0;  // centroid in pixels (pixel centres at +0.5)
    double mass = 0;      // ink in pixel units (a fully black pixel counts 1)
};

// Connected groups of pixels darker than ink_threshold; groups much larger than a dot (text, lines) are
// left out. A low threshold sees only black, as a pen's infrared camera sees only the carbon ink.
std::vector<Dot> find_dots(const GreyImage& image, double max_mass, int ink_threshold = 230);

struct Cell {
    char letter = ' ';
    double mass = 0;
    double x = 0, y = 0;  // grid point in pixels
};

// The dots on their grid: cells indexed by (row, column) of the grid as found in the picture.
struct DotGrid {
    std::map<std::pair<int, int>, Cell> cells;
    double origin_x = 0, origin_y = 0;  // pixel position of grid point (0, 0)
    double pitch_x = 0, pitch_y = 0;    // pixels per grid step
    int conflicts = 0;                  // grid points that got more than one dot

    const Cell* at(int row, int col) const {
        auto it = cells.find({row, col});
        return it == cells.end() ? nullptr : &it->second;
    }
    // Grid cell nearest to a pixel position.
    std::pair<int, int> nearest(double x, double y) const;
};

// pitch: expected pixels per grid step; offset: expected displacement in pixels.
DotGrid decode_grid(const std::vector<Dot>& dots, double pitch, double offset);

}  // namespace dotra::read
