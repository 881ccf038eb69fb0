// The bounding box of a picture as Ghostscript's bbox device reports it.
#pragma once

#include <optional>
#include <string_view>

namespace dotra {

struct PictureBox {
    double llx = 0, lly = 0, urx = 0, ury = 0;

    double width() const { return urx - llx; }
    double height() const { return ury - lly; }
    // True when the box has no area (nothing drawn, or no report): it cannot scale a picture.
    bool empty() const { return !(width() > 0 && height() > 0); }
};

// The four numbers of the report's "%%HiResBoundingBox:" line; nullopt when there is no such line with
// four numbers. Lines before it (warnings, the integer "%%BoundingBox:" line) are passed over.
std::optional<PictureBox> parse_bbox_report(std::string_view report);

}  // namespace dotra
