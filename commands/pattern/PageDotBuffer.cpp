/*
 * Maps pattern areas given in points onto a grid of letters and has the generator fill them,
 * either at once or band by band. place_area and clear_area extend an area into the bleed, turn
 * its lower-left position into a top-left cell and clip it to the buffer. On a large page they
 * then queue the work through defer, and settle_band replays the queue, in order, for a band whose
 * rows are wanted. Queue, done flags and counter must stay in step, since reading rows relies on
 * them to know which cells are final.
 */
#include "commands/pattern/PageDotBuffer.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <new>
#include <utility>

#include "pattern/code/Grid.h"
#include "pattern/code/PatternCode.h"

namespace dotra {

namespace {

constexpr std::int64_t kSegmentSize = 8388608;  // dots per segment side
constexpr int kSegmentsPerRow = 48;
// Keeps the conversion to a 64-bit integer defined, with ample room for the sums and differences
// place_area makes of such counts.
constexpr double kStepLimit = 1099511627776.0;  // 2^40 grid steps, far beyond any page or plane

// Saturates instead of wrapping, so a coordinate far outside the plane cannot turn into a small
// one that looks valid.
int to_int(std::int64_t v) {
    return static_cast<int>(
        std::clamp<std::int64_t>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

int to_size(std::int64_t v) {
    return static_cast<int>(std::clamp<std::int64_t>(v, 0, std::numeric_limits<int>::max()));
}

// trunc(points / step + 0.000001) kept as a double, for the edge tests of the bleed extension.
double steps_real(double points) { return std::trunc(points / kGridStep + kDotEpsilon); }

// The generator's own checks of a window (coordinates, size, sections): a window that passes them is
// generated unless memory runs out.
bool window_is_valid(std::int64_t x0, std::int64_t y0, std::int64_t width, std::int64_t height, int sx,
                     int sy) {
    // The product is taken in 64 bits; place_area passes sizes that fit an int, so it cannot
    // overflow.
    return x0 >= 0 && y0 >= 0 && width >= 1 && height >= 1 && x0 + width - 1 <= kPatternMaxCoordinate &&
           y0 + height - 1 <= kPatternMaxCoordinate && width * height <= kPatternMaxDots && sx >= 0 &&
           sy >= 0 && sx <= kPatternMaxSection && sy <= kPatternMaxSection;
}

}  // namespace

// The small addend lifts 6.9999999 steps to 7, and truncation goes toward zero, so -2.5 steps give
// -2. NaN must be caught before the clamp, which would pass it on to the cast.
std::int64_t steps_of(double points) {
    const double steps = steps_real(points);
    if (std::isnan(steps)) return 0;
    return static_cast<std::int64_t>(std::clamp(steps, -kStepLimit, kStepLimit));
}

PageDotBuffer PageDotBuffer::for_page(double width_points, double height_points, int grow,
                                      std::vector<char> storage, bool deferred) {
    PageDotBuffer buffer;
    buffer.cells = std::move(storage);
    // A side of 10 whole steps has 11 grid points, hence the 1.
    buffer.cols = to_size(steps_of(width_points) + 1 + grow);
    buffer.rows = to_size(steps_of(height_points) + 1 + grow);
    // Compared as doubles because the product of two ints could overflow before the limit is
    // tested.
    if (static_cast<double>(buffer.cols) * buffer.rows > static_cast<double>(kMaxCells))
        throw std::bad_alloc();
    const std::size_t size = static_cast<std::size_t>(buffer.cols) * static_cast<std::size_t>(buffer.rows);
    if (deferred && size > kDeferredCells) {
        // Every band is blanked when it is first done: the storage keeps what it held until then.
        buffer.cells.resize(size);
        // With 3000 columns a band has 3145728 / 3000 = 1048 rows, and 4000 rows make 4 bands, the
        // last one shorter. More than kDeferredCells cells means cols is not zero here.
        buffer.band_rows =
            static_cast<int>(std::max<std::size_t>(1, kBandCells / static_cast<std::size_t>(buffer.cols)));
        buffer.band_done.assign(
            static_cast<std::size_t>((buffer.rows + buffer.band_rows - 1) / buffer.band_rows), 0);
        buffer.unsettled_bands = static_cast<int>(buffer.band_done.size());
    } else {
        buffer.cells.assign(size, kNoDot);
    }
    return buffer;
}

// The counter ends the loop as soon as no band is left, so repeated calls through cell cost
// little.
void PageDotBuffer::settle() const {
    for (int band = 0; unsettled_bands > 0 && band < static_cast<int>(band_done.size()); ++band)
        settle_band(band);
}

// Blanks the band, replays the work in queue order, then marks it done. A band already done
// returns early, so later changes reach it through defer alone.
void PageDotBuffer::settle_band(int band) const {
    if (band < 0 || band >= static_cast<int>(band_done.size()) || band_done[static_cast<std::size_t>(band)])
        return;
    const int begin = band * band_rows, end = std::min(rows, begin + band_rows);
    // No blanking where the first work writes every cell of the band.
    const bool covered = !deferred_work.empty() && !deferred_work.front().clear &&
                         deferred_work.front().overwrite && deferred_work.front().col == 0 &&
                         deferred_work.front().width == cols && deferred_work.front().row <= begin &&
                         deferred_work.front().row + deferred_work.front().height >= end;
    // Reused storage still holds the dots of an earlier page; without blanking they would show
    // through, and a window that does not overwrite would take them for occupied cells.
    if (!covered)
        std::fill(cells.begin() + static_cast<std::ptrdiff_t>(begin) * cols,
                  cells.begin() + static_cast<std::ptrdiff_t>(end) * cols, kNoDot);
    for (const DeferredWork& work : deferred_work) apply(work, begin, end);
    band_done[static_cast<std::size_t>(band)] = 1;
    --unsettled_bands;
}

// Bands not yet done find the work in the queue later, the others get it here, so each band sees
// every work once and in the same order.
void PageDotBuffer::defer(const DeferredWork& work) {
    deferred_work.push_back(work);
    // Bands done already get the work now, in the order it comes.
    for (std::size_t band = 0; band < band_done.size(); ++band)
        if (band_done[band]) {
            const int begin = static_cast<int>(band) * band_rows;
            apply(work, begin, std::min(rows, begin + band_rows));
        }
}

// The part of work in rows [row_begin, row_end).
void PageDotBuffer::apply(const DeferredWork& work, int row_begin, int row_end) const {
    // Work at row 1000 with 100 rows, applied to a band of rows 1048 to 2095, is cut to rows 1048
    // to 1099.
    const int first = std::max(work.row, row_begin), last = std::min(work.row + work.height, row_end);
    if (first >= last) return;
    char* const top = cells.data() + static_cast<std::size_t>(first) * cols + work.col;
    if (work.clear) {
        for (int r = first; r < last; ++r)
            std::fill_n(top + static_cast<std::size_t>(r - first) * cols, work.width, kNoDot);
        return;
    }
    // The window starts as many pattern rows further down as the band cuts off: 48 in the example
    // above, so y0 = 500 becomes 548. This keeps the code continuous across bands.
    const bool generated = generate_pattern({.x0 = work.x0,
                                             .y0 = work.y0 + (first - work.row),
                                             .width = work.width,
                                             .height = last - first,
                                             .sx = work.sx,
                                             .sy = work.sy,
                                             .stride = cols,
                                             .grid = top,
                                             .overwrite = work.overwrite}) == 1;
    if (!generated || !work.border) return;
    for (int r = first; r < last; ++r) {
        char* line = top + static_cast<std::size_t>(r - first) * cols;
        // Tested against the whole work, not the band's part of it; otherwise each band boundary
        // would draw a border line through the area.
        if (r == work.row || r == work.row + work.height - 1) {
            std::fill_n(line, work.width, kNullDot);
        } else {
            line[0] = line[work.width - 1] = kNullDot;
        }
    }
}

void extend_to_bleed(PatternArea& area, const BleedFrame& frame) {
    if (!frame.active) return;
    const std::int64_t k = steps_of(frame.bleed);
    // Position and size are saved first, because the far-edge tests below must see the area as it
    // came in, not as the near-edge steps changed it.
    const double x_in = area.page_x, y_in = area.page_y;
    const std::int64_t w0 = area.width, h0 = area.height;
    const double left = static_cast<double>(steps_of(x_in)), bottom = static_cast<double>(steps_of(y_in));

    // An area starting up to 3 steps past the base point counts as touching the edge: with base_x
    // = 0, step 3 extends and step 4 does not. Moving pat_x back by k leaves the original dots
    // where they were.
    if (std::trunc(frame.base_x + 3) >= left) {
        area.page_x -= frame.bleed;
        area.width += k;
        area.pat_x -= k;
    }
    // With a largest width of 1000 steps and base_x = 0, an area ending at step 997 or beyond is
    // extended. Growth on this side adds columns at the end, so pat_x stays.
    if (std::trunc(steps_real(frame.w_max) + frame.base_x - 3) <=
        std::trunc(x_in / kGridStep + kDotEpsilon + w0))
        area.width += k;
    // Pattern rows run down the page from pat_y, so growth at the bottom leaves pat_y alone.
    if (std::trunc(frame.base_y + 3) >= bottom) {
        area.page_y -= frame.bleed;
        area.height += k;
    }
    if (std::trunc(steps_real(frame.h_max) + frame.base_y - 3) <=
        std::trunc(y_in / kGridStep + kDotEpsilon + h0)) {
        area.height += k;
        area.pat_y -= k;  // k more rows above the area
    }
    // Page position 0 lies k grid points into the enlarged buffer.
    area.page_x += frame.bleed;
    area.page_y += frame.bleed;
}

// Order matters: extend, grow by one, convert to cells, clip to the buffer, clip to the pattern
// plane, then generate or queue. Every clip at the left or top moves the cell and the pattern
// coordinate together, so the remaining dots keep their code.
PlacedArea place_area(PageDotBuffer& buffer, const PatternArea& requested, const BleedFrame& frame,
                      bool null_pattern) {
    PlacedArea placed;
    PatternArea a = requested;
    extend_to_bleed(a, frame);
    a.width += 1;  // an area of w grid steps has w + 1 dots per row
    a.height += 1;
    placed.area = a;

    // Segments are numbered row by row: patseg 50 is column 2 of row 1, so x0 = 16777216 + pat_x
    // and y0 = 8388608 + pat_y.
    std::int64_t x0 = (a.patseg % kSegmentsPerRow) * kSegmentSize + a.pat_x;
    std::int64_t y0 = (a.patseg / kSegmentsPerRow) * kSegmentSize + a.pat_y;
    // A patsec of 130 gives sx = 4 and sy = 2.
    placed.sx = a.patsec % 63;
    placed.sy = a.patsec / 63;

    std::int64_t c0 = steps_of(a.page_x);
    // Turns the bottom edge, measured upwards, into a top row counted downwards: 100 rows, a grown
    // height of 11 and page_y = 0 give row 89, and the area ends on row 99.
    std::int64_t r0 = buffer.rows - a.height - steps_of(a.page_y);
    // Taken before clipping, so an area reaching below the page can raise this beyond rows.
    buffer.last_used_rows = to_size(std::max<std::int64_t>(buffer.last_used_rows, r0 + a.height));

    std::int64_t w = a.width, h = a.height;
    // The right and bottom cuts come first and use the unclipped start: c0 = -5, w = 200 and 100
    // columns give 105, which the left cut then brings to 100.
    if (c0 + w > buffer.cols) w = buffer.cols - c0;
    if (r0 + h > buffer.rows) h = buffer.rows - r0;
    if (c0 < 0) {
        w += c0;
        x0 -= c0;
        c0 = 0;
    }
    if (r0 < 0) {
        h += r0;
        y0 -= r0;
        r0 = 0;
    }
    // The bleed extension can reach beyond the edge of the pattern plane (an area at the top of the
    // first shelf grows above Y = 0): those bleed cells stay blank, the rest of the area keeps its code.
    // Coordinates that were out of the plane before the extension still fail in the generator.
    const std::int64_t x_requested = (a.patseg % kSegmentsPerRow) * kSegmentSize + requested.pat_x;
    const std::int64_t y_requested = (a.patseg / kSegmentsPerRow) * kSegmentSize + requested.pat_y;
    // With x0 = -4 the area starts 4 cells further right and is 4 narrower; its right edge does
    // not move.
    if (x0 < 0 && x_requested >= 0) {
        c0 -= x0;
        w += x0;
        x0 = 0;
    }
    if (y0 < 0 && y_requested >= 0) {
        r0 -= y0;
        h += y0;
        y0 = 0;
    }
    placed.x0 = x0;
    placed.y0 = y0;
    // The cell and the size keep their zeros and generated stays false, which tells the caller
    // that nothing was placed.
    if (w < 1 || h < 1) return placed;

    // After clipping, start and size lie within the buffer, so these casts lose nothing.
    placed.col = static_cast<int>(c0);
    placed.row = static_cast<int>(r0);
    placed.width = static_cast<int>(w);
    placed.height = static_cast<int>(h);
    if (buffer.deferring() && window_is_valid(x0, y0, placed.width, placed.height, placed.sx, placed.sy)) {
        // The generator's checks pass: it is done later, band by band (its message on an invalid window
        // comes from the call below, now).
        placed.generated = true;
        buffer.defer({.row = placed.row,
                      .col = placed.col,
                      .width = placed.width,
                      .height = placed.height,
                      .x0 = static_cast<int>(x0),
                      .y0 = static_cast<int>(y0),
                      .sx = placed.sx,
                      .sy = placed.sy,
                      .overwrite = a.overwrite,
                      .border = a.overwrite && null_pattern});
        return placed;
    }
    // Reached on small pages and for invalid windows. On a deferring page, cell first settles all
    // queued work.
    placed.generated = generate_pattern({.x0 = to_int(x0),
                                         .y0 = to_int(y0),
                                         .width = placed.width,
                                         .height = placed.height,
                                         .sx = placed.sx,
                                         .sy = placed.sy,
                                         .stride = buffer.cols,
                                         .grid = buffer.cell(placed.row, placed.col),
                                         .overwrite = a.overwrite}) == 1;

    // A failed window stays blank: no border around nothing.
    if (placed.generated && a.overwrite && null_pattern) {
        const int right = placed.col + placed.width - 1, bottom = placed.row + placed.height - 1;
        for (int c = placed.col; c <= right; ++c)
            *buffer.cell(placed.row, c) = *buffer.cell(bottom, c) = kNullDot;
        for (int r = placed.row; r <= bottom; ++r)
            *buffer.cell(r, placed.col) = *buffer.cell(r, right) = kNullDot;
    }
    return placed;
}

PatternArea clear_area(PageDotBuffer& buffer, const PatternArea& requested, const BleedFrame& frame) {
    PatternArea a = requested;
    a.width += 1;
    a.height += 1;
    extend_to_bleed(a, frame);
    // The same flip from bottom edge to top row as in place_area; clipping then works on half-open
    // ranges, and an empty one changes no cell.
    const std::int64_t top = buffer.rows - a.height - steps_of(a.page_y);
    const std::int64_t left = steps_of(a.page_x);
    const std::int64_t r_begin = std::max<std::int64_t>(top, 0),
                       r_end = std::min<std::int64_t>(top + a.height, buffer.rows);
    const std::int64_t c_begin = std::max<std::int64_t>(left, 0),
                       c_end = std::min<std::int64_t>(left + a.width, buffer.cols);
    if (r_begin >= r_end || c_begin >= c_end) return a;
    // A clear has to wait its turn in the queue: blanking now would be undone when the areas
    // queued before it are generated.
    if (buffer.deferring()) {
        buffer.defer({.clear = true,
                      .row = static_cast<int>(r_begin),
                      .col = static_cast<int>(c_begin),
                      .width = static_cast<int>(c_end - c_begin),
                      .height = static_cast<int>(r_end - r_begin)});
        return a;
    }
    for (std::int64_t r = r_begin; r < r_end; ++r)
        for (std::int64_t c = c_begin; c < c_end; ++c)
            *buffer.cell(static_cast<int>(r), static_cast<int>(c)) = kNoDot;
    return a;
}

}  // namespace dotra
