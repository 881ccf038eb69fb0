// The page recorder's share of the page commands: its view of a page, its document, its address and
// every pattern area placed on it. Nothing without a recorder.
#pragma once

#include <cstdint>
#include <string>

#include "commands/pattern/PageCommands.h"
#include "lib/Run.h"

namespace dotra {

// At the page start: the page's document and size.
void start_page_record(Run& run, PageState& page, double width_points, double height_points);
// Every placed area.
void record_placed_area(Run& run, PageState& page, const PlacedArea& placed, const PatternArea& requested);
// A part of the area recorded last (a pidget of a group): its pattern rectangle, placed on the page as
// that area is.
void record_area_within(Run& run, const char* kind, const std::string& name, std::int64_t x, std::int64_t y,
                        std::int64_t width, std::int64_t height);
// At the page end: hands the page to the recorder; its warnings go to the run's messages, a refusal is
// engine error 23.
void finish_page_record(Run& run, PageState& page);

}  // namespace dotra
