/*
 * Works out a page's three PDF boxes from its extent, and the one device size that holds the media
 * boxes of many pages.
 */
#include "lib/output/PdfBoxes.h"

#include <algorithm>

namespace dotra {

PageBoxes page_boxes(const PageExtent& e, double bleed) {
    PageBoxes boxes;
    if (e.margin > 0) {
        boxes.trim = {e.ox + e.cx, e.oy + e.cy, e.ox + e.cx + e.w, e.oy + e.cy + e.h};
        boxes.media = {boxes.trim.x0 - e.margin, boxes.trim.y0 - e.margin, boxes.trim.x1 + e.margin,
                       boxes.trim.y1 + e.margin};
        // With a bleed of 12 and a margin of 9, b is 9 and the bleed box coincides with the media
        // box.
        const double b = std::min(bleed, e.margin);  // the bleed box lies inside the media box
        boxes.bleed = {boxes.trim.x0 - b, boxes.trim.y0 - b, boxes.trim.x1 + b, boxes.trim.y1 + b};
    } else {
        boxes.media = {0, 0, e.w + 2 * e.cx, e.h + 2 * e.cy};
        boxes.trim = boxes.bleed = boxes.media;
    }
    return boxes;
}

PdfRect device_extent(const std::vector<PageExtent>& pages, double bleed) {
    // Starts as a zero rectangle whose x0 and y0 stay 0, so an empty list gives a device of no
    // size.
    PdfRect device;
    for (const PageExtent& page : pages) {
        const PdfRect media = page_boxes(page, bleed).media;
        device.x1 = std::max(device.x1, media.x1);
        device.y1 = std::max(device.y1, media.y1);
    }
    return device;
}

}  // namespace dotra
