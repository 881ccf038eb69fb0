#include "lib/Run.h"

#include <algorithm>

#include "lib/EngineLog.h"
#include "lib/ParameterStack.h"
#include "lib/StringPool.h"

namespace dotra {

Run::Run() : pool(std::make_unique<StringPool>()), messages(&standard_messages()) {}

// A sink still open here belongs to a run that did not finish (a finished run closes its sink): it is
// abandoned, so that a print job of a failed run is cancelled rather than printed.
Run::~Run() {
    if (sink) sink->abandon();
}

void DocumentState::reset_extents() {
    ox_min = oy_min = 10000000;
    ox_max = oy_max = 0.000001;
    w_max = h_max = 0;
    crop_bleed = 0;
}

void DocumentState::add_page(PageListEntry entry, const PageExtent& extent, const char* title_text) {
    w_max = std::max(w_max, extent.w);
    h_max = std::max(h_max, extent.h);
    title = title_text ? title_text : "unknown application";
    pages.push_back(std::move(entry));
    extents.push_back(extent);
    ox_min = std::min(ox_min, extent.ox);
    oy_min = std::min(oy_min, extent.oy);
    ox_max = std::max(ox_max, extent.ox);
    oy_max = std::max(oy_max, extent.oy);
    margin = extent.margin;
    cx = extent.cx;
    cy = extent.cy;
}

void DocumentState::label_last_page(std::string label) {
    if (!pages.empty()) pages.back().address_label = std::move(label);
}

}  // namespace dotra
