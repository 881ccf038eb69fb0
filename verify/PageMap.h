// The map of a page: the picture in grey, at most about 150 dpi, with the grid points of decoded
// windows (and of dotcode strips that read) tinted green, those of failing windows red and areas that
// do not decode at all orange.
#pragma once

#include <cstdint>
#include <vector>

#include "pattern/read/PageReader.h"

namespace dotra::verify {

struct MapImage {
    int width = 0, height = 0;
    double dpi = 0;
    std::vector<std::uint8_t> rgb;
};

MapImage render_map(const read::GreyImage& image, const read::PageReading& reading);

}  // namespace dotra::verify
