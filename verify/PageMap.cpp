/*
 * Turns a page picture and its reading into a smaller RGB picture with coloured tints. cover_of
 * first gives every grid point one verdict from the windows that overlap it. render_map then
 * shrinks the picture block by block, asks the reading which grid point lies under each block and
 * mixes in the colour of that verdict. A reading without a grid yields a plain grey map.
 */
#include "verify/PageMap.h"

#include <algorithm>
#include <cmath>

namespace dotra::verify {

namespace {

// The numbers are labels, not ranks: the merge in cover_of puts kDecoded first, then kFailing,
// then kUndecoded.
enum Cover : std::uint8_t { kNone = 0, kDecoded = 1, kFailing = 2, kUndecoded = 3 };

// For every grid point, what the windows over it say: decoded wins over failing.
std::vector<std::uint8_t> cover_of(const read::PageReading& r) {
    const int cols = r.cols, rows = r.rows;
    std::vector<std::uint8_t> cover(static_cast<std::size_t>(cols) * rows, kNone);
    for (int row = 0; row < rows; ++row)
        for (int col = 0; col < cols; ++col) {
            const std::size_t k = static_cast<std::size_t>(row) * cols + col;
            const read::Window& w = r.windows[k];
            if (w.state == read::WindowState::none) continue;
            std::uint8_t kind = kDecoded;
            if (w.state == read::WindowState::failing) {
                int area = r.window_area[k];
                // A piece of a strip has no verdict of its own, so the strip it belongs to is
                // asked.
                if (area >= 0 && r.areas[area].part_of >= 0) area = r.areas[area].part_of;
                // A strip that reads is as good as decoded; one that does not, or no strip, is orange.
                kind = area < 0 || r.areas[area].decodes ? kFailing
                       : r.areas[area].strip.ok()        ? kDecoded
                                                         : kUndecoded;
            }
            // A window covers 6 x 6 grid points from its own point to the right and down, cut off
            // at the grid's edge.
            for (int j = 0; j < 6 && row + j < rows; ++j)
                for (int i = 0; i < 6 && col + i < cols; ++i) {
                    std::uint8_t& c = cover[static_cast<std::size_t>(row + j) * cols + col + i];
                    if (c == kNone || kind == kDecoded || (kind == kFailing && c == kUndecoded)) c = kind;
                }
        }
    return cover;
}

}  // namespace

MapImage render_map(const read::GreyImage& image, const read::PageReading& reading) {
    MapImage map;
    // At 600 dpi the scale is 4 and the map has 150 dpi. The lower bound of 1 prevents a division
    // by zero at very low resolutions.
    const int scale = std::max(1, static_cast<int>(std::lround(reading.dpi / 150)));
    // Rounded up so that a partial block at the edge keeps its pixel: 1001 pixels at scale 4 give
    // 251.
    map.width = (image.width + scale - 1) / scale;
    map.height = (image.height + scale - 1) / scale;
    map.dpi = reading.dpi / scale;
    map.rgb.assign(static_cast<std::size_t>(map.width) * map.height * 3, 255);
    const std::vector<std::uint8_t> cover =
        reading.has_grid() ? cover_of(reading) : std::vector<std::uint8_t>{};
    for (int my = 0; my < map.height; ++my)
        for (int mx = 0; mx < map.width; ++mx) {
            // Darkest pixel of the block, so that dots stay visible when the map is smaller.
            int grey = 255;
            for (int y = my * scale; y < std::min(image.height, (my + 1) * scale); ++y)
                for (int x = mx * scale; x < std::min(image.width, (mx + 1) * scale); ++x)
                    grey = std::min<int>(grey, image.at(x, y));
            std::uint8_t kind = kNone;
            if (!cover.empty()) {
                // The block's centre decides, and it may lie outside the grid.
                const auto [c, r] = reading.cell_at((mx + 0.5) * scale, (my + 0.5) * scale);
                if (c >= 0 && r >= 0 && c < reading.cols && r < reading.rows)
                    kind = cover[static_cast<std::size_t>(r) * reading.cols + c];
            }
            // Light picture under a transparent tint.
            const double light = 0.45 + 0.55 * grey / 255.0;
            double red = 255, green = 255, blue = 255, share = 0;
            if (kind == kDecoded) red = 60, green = 200, blue = 80, share = 0.35;
            if (kind == kFailing) red = 235, green = 20, blue = 20, share = 0.75;
            if (kind == kUndecoded) red = 255, green = 150, blue = 0, share = 0.6;
            std::uint8_t* p = &map.rgb[(static_cast<std::size_t>(my) * map.width + mx) * 3];
            // Decoded white paper gets red 255 * 0.65 + 60 * 0.35 = 186.75, stored as 187.
            p[0] = static_cast<std::uint8_t>(std::lround(light * (255 * (1 - share) + red * share)));
            p[1] = static_cast<std::uint8_t>(std::lround(light * (255 * (1 - share) + green * share)));
            p[2] = static_cast<std::uint8_t>(std::lround(light * (255 * (1 - share) + blue * share)));
        }
    return map;
}

}  // namespace dotra::verify
