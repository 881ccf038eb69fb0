// The open page of a run and the placement of pattern areas on it, for every command family that puts
// pattern on a page (pattern, drawing areas, pidgets).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include "commands/pattern/PageDotBuffer.h"
#include "commands/pattern/PageOutput.h"

#include "lib/PageRecorder.h"
#include "lib/Run.h"
#include "pattern/TemplateDictionary.h"

namespace dotra {

// The page between its start and end: the run's state slot run.state<PageState>(), created by the page
// start and dropped by the page end.
struct PageState {
    PageDotBuffer buffer;
    PageFrame frame;
    int number = 0;
    bool crop = false;  // crop marks on and no background image
    int nested = 0;     // <page> elements ignored inside this one
    // Direct PDF output: the document's sink while the page's PostScript is collected apart, and the
    // size of the page header in it (more means the page has content of its own).
    std::unique_ptr<OutputSink> document_sink;
    std::size_t header_size = 0;
    RecordedPage record;  // for the run's page recorder: filled only when the run has one
};

// The open page, or null.
PageState* open_page(Run& run);

// Places a pattern area on the open page, named field by field:
//     place_pattern_area(run, {.page_x = x, .page_y = y, .pat_x = px, .pat_y = py, .width = w, .height = h});
// area.page_x/page_y: lower-left corner in points (y up, base point already added); pat_x/pat_y: pattern
// offsets in segment patseg; width/height: grid steps; patsec: the section pair; overwrite false writes
// only cells that hold no dot yet (and draws no null-pattern border).
// Crop-mark bleed, clipping to the page and the null-pattern border (unless -.) as the page demands;
// generator errors leave the area blank. With no page open, writes a warning and does nothing.
void place_pattern_area(Run& run, const PatternArea& area);

// The page recorder's share of the page commands (PageRecording.cpp); nothing without a recorder.
// At the page start: the page's document and size.
void start_page_record(Run& run, PageState& page, double width_points, double height_points);
// Every placed area.
void record_placed_area(Run& run, PageState& page, const PlacedArea& placed, const PatternArea& requested);
// A part of the area recorded last (a pidget of a group): its pattern rectangle, placed on the page as
// that area is.
void record_area_within(Run& run, const char* kind, const std::string& name, std::int64_t x, std::int64_t y,
                        std::int64_t width, std::int64_t height);
// At the page end: hands the page to the recorder; its warnings go to standard error, a refusal is
// engine error 23.
void finish_page_record(Run& run, PageState& page);

// The pattern origin of a page address (engine errors as page_origin). An address that is not the
// canonical one of its place (a page number not below its template's pages per book, a book beyond the
// shelf) prints the pattern of another address: the first use of each such address in a run warns,
// naming the address the pen reads.
PageOrigin checked_page_origin(Run& run, const TemplateDictionary& templates, const char* address);

}  // namespace dotra
