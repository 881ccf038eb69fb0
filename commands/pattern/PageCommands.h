// The open page of a run and the placement of pattern areas on it, for every command family that puts
// pattern on a page (pattern, drawing areas, pidgets).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include "commands/pattern/PageDotBuffer.h"
#include "commands/pattern/PageStart.h"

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

// The open page for an element that acts on it, or null after the warning "Warning: <NAME> outside a
// page on line N, action discarded".
PageState* page_for(Run& run, const char* element);

// The open page for an element that puts pattern on it, or null after the warning: outside a page as
// page_for, after disablepattern "Warning: Pattern not allowed, action discarded".
PageState* page_for_pattern(Run& run, const char* element);

// The crop-mark bleed around the page's pattern, as placing and clearing areas need it.
BleedFrame bleed_frame(Run& run, const PageState& page);

// Places a pattern area on the open page, named field by field:
//     place_pattern_area(run, {.page_x = x, .page_y = y, .pat_x = px, .pat_y = py, .width = w, .height = h});
// area.page_x/page_y: lower-left corner in points (y up, base point already added); pat_x/pat_y: pattern
// offsets in segment patseg; width/height: grid steps; patsec: the section pair; overwrite false writes
// only cells that hold no dot yet (and draws no null-pattern border).
// Crop-mark bleed, clipping to the page and the null-pattern border (unless -.) as the page demands;
// generator errors leave the area blank. With no page open, writes a warning and does nothing.
void place_pattern_area(Run& run, const PatternArea& area);

// The pattern origin of a page address (engine errors as page_origin). An address that is not the
// canonical one of its place (a page number not below its template's pages per book, a book beyond the
// shelf) prints the pattern of another address: the first use of each such address in a run warns,
// naming the address the pen reads.
PageOrigin checked_page_origin(Run& run, const TemplateDictionary& templates, const char* address);

}  // namespace dotra
