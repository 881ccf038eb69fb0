// The page dot buffer: one letter per grid point of the open page, and the placement of pattern areas in
// it. Pure: no output, no run state; the page commands pass everything in.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pattern/code/Grid.h"

namespace dotra {

// Cell letters: blank (no dot), r u l d (displaced dot), '.' (undisplaced dot of the null pattern).
constexpr char kNoDot = ' ';
constexpr char kNullDot = '.';

// Points -> whole grid steps as the page arithmetic does it: trunc(points / step + 0.000001), made safe
// for any double (NaN gives 0, values beyond +-2^40 steps are clamped).
std::int64_t steps_of(double points);

// What place_area and clear_area leave for later on a large page: done band by band when the band's rows
// are first read, so that a band is generated while its rows are still in the processor's cache when the
// page end writes them.
struct DeferredWork {
    bool clear = false;  // blank the rectangle, else generate the pattern window in it
    int row = 0, col = 0, width = 0, height = 0;
    int x0 = 0, y0 = 0, sx = 0, sy = 0;  // the window's top-left dot and section pair
    bool overwrite = true;
    bool border = false;  // the null pattern around the area
};

struct PageDotBuffer {
    int cols = 0;
    int rows = 0;
    // cols * rows, row-major, row 0 at the top of the page. Mutable: deferred work is done in it when a
    // row is read.
    mutable std::vector<char> cells;
    int last_used_rows = 0;  // rows below this index hold no dots
    bool pattern_allowed = true;

    // A page of width x height points (before scaling); grow adds that many grid points to both sizes.
    // Throws std::bad_alloc for a page of more than kMaxCells grid points.
    // storage: the cells of an earlier page, whose memory is reused (a large page then costs no fresh
    // mapping). deferred: on a page of more than kDeferredCells grid points, the cells are blanked and the
    // areas generated band by band as the rows are read (row, settle), not at once.
    static PageDotBuffer for_page(double width_points, double height_points, int grow,
                                  std::vector<char> storage = {}, bool deferred = false);

    // 2^28 grid points: a page of almost 5 x 5 metres. Larger pages are refused rather than allocated.
    static constexpr std::size_t kMaxCells = std::size_t{1} << 28;
    // Pages up to A2 are done at once; larger ones (A1, A0, posters) in bands of about kBandCells, few
    // enough that the generator's start per window stays small.
    static constexpr std::size_t kDeferredCells = std::size_t{4} << 20;
    static constexpr std::size_t kBandCells = std::size_t{3} << 20;

    // Both do the deferred work first: cell all of it (the caller writes through the pointer), row that
    // of the row's band.
    char* cell(int row, int col) {
        settle();
        return cells.data() + static_cast<std::size_t>(row) * cols + col;
    }
    std::string_view row(int r) const {
        if (unsettled_bands) settle_band(r / band_rows);
        return {cells.data() + static_cast<std::size_t>(r) * cols, static_cast<std::size_t>(cols)};
    }
    // Does all the deferred work: before cells is read or written directly.
    void settle() const;
    // Adds work for later, done at once in the bands already done.
    void defer(const DeferredWork& work);
    bool deferring() const { return band_rows > 0; }

    // The deferred work, in order, and the bands of band_rows rows not yet done (0: nothing deferred).
    // Mutable: doing the work does not change what the buffer holds, only when it is computed.
    int band_rows = 0;
    std::vector<DeferredWork> deferred_work;
    mutable std::vector<char> band_done;
    mutable int unsettled_bands = 0;

  private:
    void settle_band(int band) const;
    void apply(const DeferredWork& work, int row_begin, int row_end) const;
};

// Crop-mark bleed around the pages: areas that reach an edge of the page are extended into the bleed.
struct BleedFrame {
    bool active = false;            // crop marks on and no background image
    double bleed = 0;               // points, whole grid steps
    double w_max = 0, h_max = 0;    // largest scaled page size of the run, points
    double base_x = 0, base_y = 0;  // inherited basex/basey, compared with grid-step counts as they are
};

// A pattern area before placement: lower-left corner on the page in points (y up), pattern offsets in its
// segment, size in grid steps.
struct PatternArea {
    double page_x = 0, page_y = 0;
    std::int64_t pat_x = 0, pat_y = 0;
    std::int64_t width = 0, height = 0;
    int patsec = 0, patseg = 0;
    bool overwrite = true;
    // What the area is, for the run's page recorder: the element and its name.
    const char* kind = "pattern";
    std::string_view name = {};
};

// What place_pattern_area did, for the log line and for tests.
struct PlacedArea {
    PatternArea area;             // after the bleed extension and the +1 growth
    std::int64_t x0 = 0, y0 = 0;  // pattern coordinates of the top-left cell that was filled
    int col = 0, row = 0;         // buffer cell of that corner
    int width = 0, height = 0;    // clipped size; 0 when nothing of the area lies on the page
    int sx = 0, sy = 0;
    bool generated = false;  // the generator filled the cells
};

// Extends the area into the bleed where it touches a page edge (no-op when the frame is inactive).
void extend_to_bleed(PatternArea& area, const BleedFrame& frame);

// Fills the area's cells with the position code, clipped to the buffer; with overwrite and null_pattern,
// the clipped area's outermost rows and columns become '.'. Raises last_used_rows.
PlacedArea place_area(PageDotBuffer& buffer, const PatternArea& area, const BleedFrame& frame,
                      bool null_pattern);

// The rectangle of clearpattern: blanks (width + 1) x (height + 1) cells, clipped to the buffer.
// Returns the area after the bleed extension and growth, for the log line.
PatternArea clear_area(PageDotBuffer& buffer, const PatternArea& area, const BleedFrame& frame);

}  // namespace dotra
