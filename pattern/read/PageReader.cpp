#include "pattern/read/PageReader.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <future>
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

// Strips read again on their own: a grid fitted over a page of several strips (each put on whole
// pixels with a phase of its own) may fit a thin one badly. At most this many are tried, each a crop of
// its cells and a margin that takes in the pieces it may have broken into.
constexpr std::size_t kMaxStripRetries = 32;
constexpr int kStripMargins[] = {8, 24};  // grid steps across the strip, tried in turn

PageReading read_page_once(const GreyImage& image, const ReadOptions& options, bool retry_strips);

// The letters of a page under one grid and its accepted windows.
struct Reading {
    GridLetters letters;
    std::vector<Window> windows;
};

struct PixelBox {
    double x0, y0, x1, y1;
};
PixelBox pixel_box(const PageGrid& grid, const CellBox& cells) {
    PixelBox p{1e300, 1e300, -1e300, -1e300};
    for (int corner = 0; corner < 4; ++corner) {
        const auto [x, y] = grid.pixel_of(corner % 2 ? cells.c1 : cells.c0, corner / 2 ? cells.r1 : cells.r0);
        p = {std::min(p.x0, x), std::min(p.y0, y), std::max(p.x1, x), std::max(p.y1, y)};
    }
    return p;
}

// One strip read again in a crop of the picture: its cells with a margin across and as far again as it
// is long along it (the rest of a strip broken in pieces). True when a strip over it reads.
bool retry_strip(const GreyImage& image, const ReadOptions& options, PageReading& out, std::size_t k,
                 int margin) {
    Area& a = out.areas[k];
    const CellBox b = a.cells;
    const bool across = b.c1 - b.c0 >= b.r1 - b.r0;
    const int along = std::max(margin, std::min(1024, across ? b.c1 - b.c0 : b.r1 - b.r0));
    const CellBox grown{b.c0 - (across ? along : margin), b.r0 - (across ? margin : along),
                        b.c1 + (across ? along : margin), b.r1 + (across ? margin : along)};
    const auto [x0, y0, x1, y1] = pixel_box(out, grown);
    const auto [px0, py0, px1, py1] = pixel_box(out, b);
    const int left = std::clamp(static_cast<int>(std::floor(x0)), 0, image.width);
    const int top = std::clamp(static_cast<int>(std::floor(y0)), 0, image.height);
    const int right = std::clamp(static_cast<int>(std::ceil(x1)), 0, image.width);
    const int bottom = std::clamp(static_cast<int>(std::ceil(y1)), 0, image.height);
    if (right - left < 8 || bottom - top < 8) return false;
    GreyImage crop;
    crop.width = right - left;
    crop.height = bottom - top;
    crop.pixels.resize(static_cast<std::size_t>(crop.width) * crop.height);
    for (int y = 0; y < crop.height; ++y)
        std::copy_n(image.pixels.begin() + static_cast<std::ptrdiff_t>(y + top) * image.width + left,
                    crop.width, crop.pixels.begin() + static_cast<std::ptrdiff_t>(y) * crop.width);
    ReadOptions crop_options = options;
    crop_options.feed = nullptr;  // the picture is whole by now
    const PageReading alone = read_page_once(crop, crop_options, false);
    for (const Area& s : alone.areas) {
        if (!s.is_strip() || !s.strip.ok()) continue;
        // Only a strip over the piece itself, not a neighbour taken in by the crop.
        const auto [sx0, sy0, sx1, sy1] = pixel_box(alone, s.cells);
        if (sx0 + left > px1 || sx1 + left < px0 || sy0 + top > py1 || sy1 + top < py0) continue;
        a.strip = s.strip;
        // The pieces of the strip within the crop are read with it.
        for (std::size_t m = 0; m < out.areas.size(); ++m) {
            Area& other = out.areas[m];
            if (m == k || other.decodes || other.cells.empty() || other.part_of >= 0) continue;
            if (other.cells.c0 >= grown.c0 && other.cells.c1 <= grown.c1 && other.cells.r0 >= grown.r0 &&
                other.cells.r1 <= grown.r1) {
                other.part_of = static_cast<int>(k);
                a.failing += other.failing;
                a.cells.add(other.cells.c0, other.cells.r0);
                a.cells.add(other.cells.c1, other.cells.r1);
            }
        }
        return true;
    }
    return false;
}

void retry_strips(const GreyImage& image, const ReadOptions& options, PageReading& out) {
    std::size_t tried = 0;
    for (std::size_t k = 0; k < out.areas.size() && tried < kMaxStripRetries; ++k) {
        const Area& a = out.areas[k];
        if (a.decodes || a.part_of >= 0 || a.strip.ok() || a.cells.empty()) continue;
        const CellBox& b = a.cells;
        if (std::max(b.c1 - b.c0, b.r1 - b.r0) > 2048 || std::min(b.c1 - b.c0, b.r1 - b.r0) > 512) continue;
        ++tried;
        for (const int margin : kStripMargins)
            if (retry_strip(image, options, out, k, margin)) break;
    }
}

}  // namespace

PageReading read_page(const GreyImage& image, const ReadOptions& options) {
    return read_page_once(image, options, true);
}

namespace {

PageReading read_page_once(const GreyImage& image, const ReadOptions& options, bool retry) {
    PageReading out;
    out.image_width = image.width;
    out.image_height = image.height;
    out.dpi = options.dpi;
    if (image.width <= 0 || image.height <= 0 || options.dpi <= 0) return out;
    const double nominal = options.dpi * 0.3 / 25.4;  // pixels per step at dotscale 1
    if (nominal < 3) return out;                      // too coarse to see a dot's displacement

    // The dots are found as the rows arrive; the later stages need the whole picture.
    const PageDots dots = detect_dots(image, nominal, options.threads, options.feed);
    if (!rows_there(options.feed, image.height)) return out;
    out.dots = dots.dots.size();
    const unsigned threads = options.threads;
    const PageGrid grid = fit_grid(dots, image.width, image.height, threads);
    if (!grid.has_grid()) {
        static_cast<PageGrid&>(out) = grid;
        return out;
    }
    // The grid fit knows the page's direction only up to a quarter turn: when nothing decodes as the
    // picture lies, the page may lie turned.
    // Dots scattered about their lines (fragments of a screen) as much as the lines' offsets: the page is
    // read again without them, and that reading taken where it decodes more.
    auto read_plain = [&](const PageGrid& g) {
        Reading p;
        p.letters = read_letters(image, dots, g, false, threads);
        p.windows = accept_windows(decode_windows(p.letters, threads), g.cols, g.rows, threads);
        return p;
    };
    GridLetters letters;
    std::vector<Window> windows;
    std::size_t best = 0;
    int chosen = -1;
    // With cores to spare, the reading without offsets of the page as it lies runs beside the first.
    std::future<Reading> early;
    for (int quarter : {0, 2, 1, 3}) {
        PageGrid turned = turn_grid(grid, quarter, image.width, image.height);
        if (!turned.has_grid()) continue;
        GridLetters l = read_letters(image, dots, turned, true, threads);
        if (quarter == 0 && l.offsets_uncertain && threads > 1)
            early = std::async(std::launch::async, read_plain, std::cref(grid));
        std::vector<Window> w = accept_windows(decode_windows(l, threads), turned.cols, turned.rows, threads);
        const std::size_t accepted = decoded_count(w);
        if (quarter == 0 || accepted > best) {
            best = accepted;
            chosen = quarter;
            static_cast<PageGrid&>(out) = std::move(turned);
            letters = std::move(l);
            windows = std::move(w);
        }
        if (best > 0) break;
    }
    if (letters.offsets_uncertain) {
        Reading plain = early.valid() && chosen == 0 ? early.get() : read_plain(out);
        if (decoded_count(plain.windows) > best)
            letters = std::move(plain.letters), windows = std::move(plain.windows);
    }
    AreaMap map = map_areas(std::move(letters), std::move(windows), threads);
    out.areas = read_strips(std::move(map.areas), map.cells, out.cols, out.rows);
    out.cells = std::move(map.cells);
    out.windows = std::move(map.windows);
    out.window_area = std::move(map.window_area);
    if (retry) retry_strips(image, options, out);
    return out;
}

}  // namespace

}  // namespace dotra::read
