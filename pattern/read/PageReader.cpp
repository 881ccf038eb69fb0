#include "pattern/read/PageReader.h"

#include <utility>

#include "pattern/read/AreaStrips.h"
#include "pattern/read/DotDetector.h"
#include "pattern/read/LetterReader.h"
#include "pattern/read/WindowAcceptance.h"

namespace dotra::read {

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
    static_cast<PageGrid&>(out) = fit_grid(dots, image.width, image.height);
    if (!out.has_grid()) return out;
    GridLetters letters = read_letters(image, dots, out);
    std::vector<Window> windows = accept_windows(decode_windows(letters), out.cols, out.rows);
    AreaMap map = map_areas(std::move(letters), std::move(windows));
    out.areas = read_strips(std::move(map.areas), map.cells, out.cols, out.rows);
    out.cells = std::move(map.cells);
    out.windows = std::move(map.windows);
    out.window_area = std::move(map.window_area);
    return out;
}

}  // namespace dotra::read
