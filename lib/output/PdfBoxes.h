// The boxes of a page in a PDF made from the engine's PostScript: every page keeps its own size, crop
// marks and bleed, in the coordinates in which the page was drawn.
#pragma once

#include <vector>

#include "lib/Run.h"

namespace dotra {

struct PdfRect {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

struct PageBoxes {
    PdfRect media;  // the whole sheet: with crop marks the page, its bleed and its margin of marks
    PdfRect trim;   // the finished page
    PdfRect bleed;  // the trimmed page and its bleed
};

// A page with crop marks (margin > 0): media from the page bounding box, trim at the crop offset,
// bleed around the trim. Without crop marks the page at its unscaled size (its scaled drawing centred
// in it), and all three boxes the same. bleed in points.
PageBoxes page_boxes(const PageExtent& extent, double bleed);

// The smallest device, from the origin, that holds every page's media box.
PdfRect device_extent(const std::vector<PageExtent>& pages, double bleed);

}  // namespace dotra
