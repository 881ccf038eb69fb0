// The PostScript of a page's end: the pattern section, the registration and crop marks, and the page
// close. These take plain values and write into a sink, so they can be exercised without a run.
#pragma once

#include <string>
#include <utility>

#include "commands/pattern/DotGeometry.h"
#include "commands/pattern/PageDotBuffer.h"
#include "commands/pattern/PageImage.h"
#include "commands/pattern/PageStart.h"
#include "lib/EngineLog.h"
#include "lib/OutputSink.h"
#include "lib/Run.h"

namespace dotra {

// The parts of the page end that follow the colour-separation dictionary.
struct PageEndInput {
    Renderer renderer = Renderer::one_dot;
    DotGeometry geometry;
    std::string spot_plate = "TalvoPattern";
    std::string label;         // page label text; empty writes no label
    double label_size = 3.25;  // ppcs, points
    bool crop = false;         // crop marks on and no background image
    double bleed = 0;          // points
    PageFrame frame;
    std::string crop_address;          // beside the crop marks
    std::string page_image;            // renderer 5: the layout image of this page
    std::string* page_text = nullptr;  // where the rows are built; its capacity is kept across pages
    Run* run = nullptr;                // whose log and warnings these are (none: no log, warnings on the
                                       // standard sink)
};

// Where the page label's baseline starts (it runs upward), in page points from the trim's lower-left
// corner: with crop marks in the slug, beside the page address and clear of the bleed; without, 14 pt
// from the left edge and 15 pt from the bottom, on the page.
struct LabelPlace {
    double x = 0, y = 0;
};
LabelPlace page_label_place(const PageEndInput& in);

// The first placed dot the page label would cover on a page without crop marks, as its buffer cell
// (row, col), or (-1, -1) when it covers none (or there is no label, or the page has crop marks).
std::pair<int, int> label_covered_dot(const PageDotBuffer& buffer, const PageEndInput& in);

// Steps from the spot colour to "%%PageTrailer": pattern section (renderers 1, 2, 3, 5), registration
// and crop marks, page close. Raises engine error 7 for an unknown renderer and engine error 5 when
// renderer 5 cannot open its page image; the page image is deleted after use.
void write_page_dots(OutputSink& sink, const PageDotBuffer& buffer, const PageEndInput& in);

// The layout image of the black-and-white dot pass; engine error 5 when it is missing or has no header.
// The failure line goes to messages first.
PageImage open_page_image(const std::string& path, MessageSink& messages = standard_messages());

}  // namespace dotra
