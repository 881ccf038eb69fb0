// The open page of a run: the lookups of the elements that act on it, and the placement of pattern
// areas on it.
#include <optional>
#include <set>
#include <string>

#include "commands/pattern/PageCommands.h"
#include "commands/pattern/PageRecording.h"
#include "lib/EngineLog.h"
#include "lib/Interpreter.h"
#include "lib/Truncate.h"
#include "pattern/TemplateDictionary.h"

namespace dotra {

PageState* open_page(Run& run) { return run.find_state<PageState>(); }

PageState* page_for(Run& run, const char* element) {
    PageState* page = open_page(run);
    if (!page)
        engine_warn(run, "Warning: <%s> outside a page on line %d, action discarded\n", element,
                    current_line(run));
    return page;
}

// With no page open only the "outside a page" warning is written: the null returns before
// pattern_allowed could be read.
PageState* page_for_pattern(Run& run, const char* element) {
    PageState* page = page_for(run, element);
    if (!page || page->buffer.pattern_allowed) return page;
    run.messages->warn("Warning: Pattern not allowed, action discarded\n");
    return nullptr;
}

// The page supplies only the crop flag; the bleed and the largest page size belong to the whole
// run, so pages of different sizes get the same edge tests.
BleedFrame bleed_frame(Run& run, const PageState& page) {
    BleedFrame frame;
    frame.active = page.crop;
    frame.bleed = run.doc.crop_bleed;
    frame.w_max = run.doc.w_max;
    frame.h_max = run.doc.h_max;
    frame.base_x = inherited_number(run, "basex", 0);
    frame.base_y = inherited_number(run, "basey", 0);
    return frame;
}

namespace {
// The aliased addresses a run has warned of.
struct AliasWarnings {
    std::set<std::string> warned;
};
}  // namespace

// Turns the address into a pattern point and that point back into an address; a difference between
// the two means another address owns the place. The origin is returned unchanged either way, so a
// warning does not stop the printing.
PageOrigin checked_page_origin(Run& run, const TemplateDictionary& templates, const char* address) {
    const PageOrigin origin = page_origin(templates, address);
    const std::optional<PageAddress> given = parse_page_address(address);
    if (!given || !origin.page_template) return origin;
    const std::optional<PageAddress> read =
        address_of_point(origin.x, origin.y, origin.page_template->geometry());
    // Both sides are formatted before they are compared, so a mere difference in spelling does not
    // count as an alias.
    if (!read || format_page_address(*read) == format_page_address(*given)) return origin;
    // insert reports true only for a new entry. The key is the address as written, so two
    // spellings of one alias warn once each.
    if (run.state<AliasWarnings>().warned.insert(address).second)
        engine_warn(run,
                    "Warning: page address %s prints the same pattern as %s (a book of its template holds %d "
                    "page%s); the pen reads it as %s\n",
                    address, format_page_address(*read).c_str(), origin.page_template->pages,
                    origin.page_template->pages == 1 ? "" : "s", format_page_address(*read).c_str());
    return origin;
}

// Checks only that a page is open. The pattern_allowed flag is tested in page_for_pattern, not
// here.
void place_pattern_area(Run& run, const PatternArea& area) {
    PageState* page = page_for(run, "pattern area");
    if (!page) return;
    const PlacedArea placed =
        place_area(page->buffer, area, bleed_frame(run, *page), run.settings.null_pattern);
    // The recorder gets the requested area beside the placed one, and is called even when nothing
    // was generated.
    record_placed_area(run, *page, placed, area);
    // The log shows the area after extension and growth: without bleed, a requested width of 10 is
    // logged as 11.
    const PatternArea& a = placed.area;
    engine_log(
        run, "- Dots @ pagex=%.3f, pagey=%.3f, patx=%d, paty=%d, width=%d, height=%d, patsec=%d, patseg=%d\n",
        a.page_x, a.page_y, trunc_int(static_cast<double>(a.pat_x)), trunc_int(static_cast<double>(a.pat_y)),
        trunc_int(static_cast<double>(a.width)), trunc_int(static_cast<double>(a.height)), a.patsec,
        a.patseg);
}

}  // namespace dotra
