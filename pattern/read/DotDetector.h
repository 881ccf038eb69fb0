// The first stage of reading a page: the dots. Every pixel is judged against the paper and ink levels
// of its own neighbourhood, so that uneven lighting and grey backgrounds do not hide dots; connected
// dark specks no bigger than about half a grid step are dots, larger ink (text, lines, bars) is left
// out. The dots are binned by tile for the grid fit.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "pattern/read/DotReader.h"
#include "pattern/read/RowFeed.h"

namespace dotra::read {

constexpr int kMinContrast = 48;  // grey levels between paper and ink below which a block holds no ink

// Paper and ink levels of square blocks of the picture.
struct Thresholds {
    int block = 16, bx = 0, by = 0;
    std::vector<std::uint8_t> ink;    // a pixel below this is ink (0: the block holds no ink)
    std::vector<std::uint8_t> white;  // paper level
    std::size_t block_of(int x, int y) const { return static_cast<std::size_t>(y / block) * bx + x / block; }
    int at(int x, int y) const { return ink[block_of(x, y)]; }
};

struct PageDots {
    double nominal = 0;  // pixels per grid step at dotscale 1
    Thresholds thresholds;
    std::vector<Dot> dots;
    // Tiles of 32 nominal steps and the dots in each.
    int tile_size = 0, tiles_x = 0, tiles_y = 0;
    std::vector<std::uint32_t> order;   // dot indices grouped by tile
    std::vector<std::uint32_t> starts;  // per tile, into order (tiles + 1 entries)

    std::size_t tile_count() const { return static_cast<std::size_t>(tiles_x) * tiles_y; }
    std::pair<const std::uint32_t*, std::size_t> tile_dots(std::size_t t) const {
        return {order.data() + starts[t], starts[t + 1] - starts[t]};
    }
    // Centre of a tile in the picture.
    std::pair<double, double> tile_centre(std::size_t t) const {
        return {(static_cast<double>(t % tiles_x) + 0.5) * tile_size,
                (static_cast<double>(t / tiles_x) + 0.5) * tile_size};
    }
};

Thresholds local_thresholds(const GreyImage& image, double pitch);

// Dots of a picture against a local threshold, at the given nominal pitch (pixels per step), in bands
// of rows on up to `threads` threads; the same dots in the same order whatever the threads.
std::vector<Dot> find_dots_local(const GreyImage& image, const Thresholds& thresholds, double pitch,
                                 unsigned threads = 1);

// The stage: thresholds, dots and their tiles. Nothing when the picture is empty, or when it is still
// arriving through feed (rows are read as they come) and ends before its last row.
PageDots detect_dots(const GreyImage& image, double nominal_pitch, unsigned threads = 1,
                     const RowFeed* feed = nullptr);

}  // namespace dotra::read
