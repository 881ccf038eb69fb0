// The page reader's stages on outside pictures: a small grey picture from the input (its first bytes give
// the size and the resolution), read whole; and a grid of letters from the input, taken through the
// window, area and strip stages alone. Every result stays within its grid, and every stage returns.
#include <algorithm>
#include <cstdint>

#include "pattern/read/AreaStrips.h"
#include "pattern/read/PageReader.h"
#include "pattern/read/WindowAcceptance.h"

namespace {

void check(bool condition) {
    if (!condition) __builtin_trap();
}

void check_areas(const std::vector<dotra::read::Area>& areas, int cols, int rows) {
    for (const dotra::read::Area& a : areas) {
        if (a.cells.empty()) continue;
        check(a.cells.c0 >= 0 && a.cells.r0 >= 0 && a.cells.c1 < cols + 6 && a.cells.r1 < rows + 6);
        check(a.part_of < static_cast<int>(areas.size()));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const int width = 2 * data[0] + 1, height = 2 * data[1] + 1;
    constexpr double kDpi[4] = {300, 400, 600, 1200};
    const double dpi = kDpi[data[2] & 3];
    const bool letters = data[2] & 4;
    data += 3, size -= 3;
    if (letters) {
        // Letters cell by cell, blanks where the input ends.
        dotra::read::GridLetters grid;
        grid.cols = std::max(1, width / 4);
        grid.rows = std::max(1, height / 4);
        grid.cells.assign(static_cast<std::size_t>(grid.cols) * grid.rows, ' ');
        static const char kLetters[8] = {'r', 'u', 'l', 'd', ' ', '.', '?', '#'};
        for (std::size_t k = 0; k < grid.cells.size() && k < size; ++k) grid.cells[k] = kLetters[data[k] & 7];
        const auto windows =
            dotra::read::accept_windows(dotra::read::decode_windows(grid), grid.cols, grid.rows);
        check(windows.size() == grid.cells.size());
        dotra::read::AreaMap map = dotra::read::map_areas(grid, windows);
        check(map.window_area.size() == grid.cells.size());
        for (const std::int32_t a : map.window_area) check(a < static_cast<std::int32_t>(map.areas.size()));
        const auto areas = dotra::read::read_strips(map.areas, map.cells, map.cols, map.rows);
        check(areas.size() == map.areas.size());
        check_areas(areas, map.cols, map.rows);
        return 0;
    }
    dotra::read::GreyImage image;
    image.width = width;
    image.height = height;
    image.pixels.assign(static_cast<std::size_t>(width) * height, 255);
    std::copy_n(data, std::min(size, image.pixels.size()), image.pixels.begin());
    const dotra::read::PageReading r = dotra::read::read_page(image, {dpi});
    check(r.cells.size() == static_cast<std::size_t>(r.cols) * r.rows);
    check(r.windows.size() == r.cells.size());
    check_areas(r.areas, r.cols, r.rows);
    return 0;
}
