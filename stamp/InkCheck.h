// Black ink over the pattern, found before printing: a pen's infrared camera sees black ink (the K plate
// of CMYK artwork, and dark grey and RGB) as it sees the dots, and cannot read the pattern under it. Each
// input page is rendered by Ghostscript as CMYK without anti-aliasing, in parallel processes over page
// ranges, and its black plate is laid over the page's pattern areas.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "stamp/EngineLayer.h"

namespace dotra::stamp {

struct PageInk {
    double share = 0;  // of the pattern area's pixels, those under black (0..1)
    std::vector<MmRect>
        covered;  // where black lies on the pattern: neighbouring marks (within 2 mm) together
};

struct InkOptions {
    double dpi = 100;
    int jobs = 1;           // Ghostscript processes at once
    std::string map;        // non-empty: a picture per page (map.png, map-2.png, ...)
    bool progress = false;  // a progress line on standard error
};

// The black of one page (0 black .. 255 white, dpi pixels an inch, the page as shown) over its areas.
PageInk ink_over_areas(const std::vector<unsigned char>& grey, int width, int height, double dpi,
                       const std::vector<DotArea>& areas, std::vector<unsigned char>* map_rgb);

// Renders the pages of input (areas[i] belongs to page i + 1). Nothing and error set when Ghostscript
// cannot render them.
std::optional<std::vector<PageInk>> check_ink(const std::string& input,
                                              const std::vector<std::vector<DotArea>>& areas,
                                              const InkOptions& options, std::string& error);

}  // namespace dotra::stamp
