#include "pattern/read/PageReader.h"

#include <utility>

#include "pattern/read/AreaStrips.h"
#include "pattern/read/DotDetector.h"
#include "pattern/read/LetterReader.h"
#include "pattern/read/WindowAcceptance.h"

namespace dotra::read {

namespace {

std::size_t decoded_count(const std::vector<Window>& windows) {
    std::size_t n = 0;
    for (const Window& w : windows) n += w.state == WindowState::decoded;
    return n;
}

}  // namespace

PageReading read_page(const GreyImage& image, const ReadOptions& options) {
    PageReading out;
    out.image_width = image.width;
    out.image_height = image.height;
    out.dpi = options.dpi;
    if (image.width <= 0 || image.height <= 0 || options.dpi <= 0) return out;
    const double nominal = options.dpi * 0.3 / 25.4;  // pixels per step at dotscale 1
    if (nominal < 3) return out;                      // too coarse to see a dot's displacement

    const PageDots dots = detect_dots(image, nominal);
    out.dots = dots.dots.size();
    const PageGrid grid = fit_grid(dots, image.width, image.height);
    if (!grid.has_grid()) {
        static_cast<PageGrid&>(out) = grid;
        return out;
    }
    // The grid fit knows the page's direction only up to a quarter turn: when nothing decodes as the
    // picture lies, the page may lie turned.
    GridLetters letters;
    std::vector<Window> windows;
    std::size_t best = 0;
    for (int quarter : {0, 2, 1, 3}) {
        PageGrid turned = turn_grid(grid, quarter, image.width, image.height);
        if (!turned.has_grid()) continue;
        GridLetters l = read_letters(image, dots, turned);
        std::vector<Window> w = accept_windows(decode_windows(l), turned.cols, turned.rows);
        const std::size_t accepted = decoded_count(w);
        if (quarter == 0 || accepted > best) {
            best = accepted;
            static_cast<PageGrid&>(out) = std::move(turned);
            letters = std::move(l);
            windows = std::move(w);
        }
        if (best > 0) break;
    }
    AreaMap map = map_areas(std::move(letters), std::move(windows));
    out.areas = read_strips(std::move(map.areas), map.cells, out.cols, out.rows);
    out.cells = std::move(map.cells);
    out.windows = std::move(map.windows);
    out.window_area = std::move(map.window_area);
    return out;
}

}  // namespace dotra::read
