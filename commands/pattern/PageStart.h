// The PostScript of a page's start: its header and setup. These take plain values and write into a
// sink, so they can be exercised without a run.
#pragma once

#include <optional>

#include "lib/OutputSink.h"
#include "lib/Run.h"

namespace dotra {

// Page attributes as read at page start; lengths in points.
struct PageStartInput {
    int number = 1;                // page number in the run
    double width = 0, height = 0;  // before scaling
    double dotscale = 1.0;
    double dpi = 0;
    double dotgrid = 0;  // points
    double dotcenter = 0;
    int pagesize = -1;
    int duplex = -1;
    bool crop = false;                               // crop marks on and no background image
    std::optional<double> pageoffsetx, pageoffsety;  // points
    Renderer renderer = Renderer::one_dot;
};

// What the page start decided, kept for the page end and the document trailer.
struct PageFrame {
    double scale = 1.0;     // page scale s
    double w = 0, h = 0;    // scaled page size W, H
    double ox = 0, oy = 0;  // crop offset (after pageoffsetx/y)
    double margin = 0;      // crop margin m
    double cx = 0, cy = 0;  // centring offset
};

// Page scale, scaled size, centring and crop offsets of a page.
PageFrame compute_page_frame(const PageStartInput& in);

// False when the page's numbers leave the range of input numbers (kLargestInputNumber): a resolution or
// scale so extreme that the page arithmetic gives huge values, infinity or not-a-number. Such a page
// cannot be written.
bool page_frame_is_finite(const PageStartInput& in, const PageFrame& frame);

// From "%%Page:" to the page's "gsave" and scale, with the dot-grid shift for a printer resolution.
// Updates frame.ox/oy when pageoffsetx/y replace the crop offset.
void write_page_header(OutputSink& sink, const PageStartInput& in, PageFrame& frame);

}  // namespace dotra
