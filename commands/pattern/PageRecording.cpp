// The page recorder's view of a page: its document, its address and every pattern area placed on it.
#include <cstdio>

#include "commands/pattern/PageRecording.h"
#include "lib/EngineError.h"
#include "lib/EngineLog.h"
#include "lib/Interpreter.h"
#include "pattern/TemplateDictionary.h"

namespace dotra {

namespace {

constexpr double kStepMm = 0.3;

bool recording(const Run& run) { return run.recorder && !is_bw_layout_pass(run.settings.dot_renderer); }

// The page that the address names, when it is four numbers in a segment with a usable template.
void place_record(const Run& run, RecordedPage& record) {
    if (!run.templates) return;
    const auto address = parse_page_address(record.address.c_str());
    if (!address || !is_valid_segment(address->segment)) return;
    const PageTemplate* tmpl = run.templates->find_segment_template(address->segment);
    if (!tmpl) return;
    const AddressPlacement placement = place_address(*address, tmpl->geometry());
    if (!placement.ok()) return;
    // The ledger keeps the address the pen reads there: 0.0.0.2 of a template with two pages per book
    // is recorded as 0.0.1.0.
    if (const auto read =
            address_of_point(static_cast<int>(placement.x), static_cast<int>(placement.y), tmpl->geometry()))
        record.address = format_page_address(*read);
    record.placed = true;
    record.x = placement.x;
    record.y = placement.y;
    record.width = tmpl->width;
    record.height = tmpl->height;
    record.window_left = tmpl->window_left;
    record.window_top = tmpl->window_top;
}

}  // namespace

void start_page_record(Run& run, PageState& page, double width_points, double height_points) {
    if (!recording(run)) return;
    RecordedPage& record = page.record;
    record.number = page.number;
    record.width_mm = width_points / kPointsPerMm;
    record.height_mm = height_points / kPointsPerMm;
    record.file = run.settings.output_path;
}

void record_placed_area(Run& run, PageState& page, const PlacedArea& placed, const PatternArea& requested) {
    if (!recording(run) || placed.width < 1 || placed.height < 1) return;
    // The buffer's first column lies the bleed to the left of the page, its last row the bleed below it.
    const double bleed_mm = page.crop ? run.doc.crop_bleed / kPointsPerMm : 0.0;
    RecordedArea area;
    area.kind = requested.kind ? requested.kind : "pattern";
    area.name = std::string(requested.name);
    area.x = placed.x0;
    area.y = placed.y0;
    area.width = placed.width;
    area.height = placed.height;
    area.left_mm = placed.col * kStepMm - bleed_mm;
    area.top_mm = page.record.height_mm - ((page.buffer.rows - placed.row) * kStepMm - bleed_mm);
    page.record.areas.push_back(std::move(area));
}

void record_area_within(Run& run, const char* kind, const std::string& name, std::int64_t x, std::int64_t y,
                        std::int64_t width, std::int64_t height) {
    PageState* page = open_page(run);
    if (!recording(run) || !page || page->record.areas.empty()) return;
    const RecordedArea& outer = page->record.areas.back();
    RecordedArea area;
    area.kind = kind;
    area.name = name;
    area.x = x;
    area.y = y;
    area.width = width;
    area.height = height;
    area.left_mm = outer.left_mm + static_cast<double>(x - outer.x) * kStepMm;
    area.top_mm = outer.top_mm + static_cast<double>(y - outer.y) * kStepMm;
    page->record.areas.push_back(std::move(area));
}

void finish_page_record(Run& run, PageState& page) {
    if (!recording(run)) return;
    RecordedPage& record = page.record;
    const char* title = inherited_text(run, "title");
    record.title = title ? title : run.doc.title;
    const char* address = inherited_text(run, "pageaddr");
    record.address = address ? address : "";
    place_record(run, record);
    const PageRecorder::Verdict verdict = run.recorder->page_finished(record);
    for (const std::string& warning : verdict.warnings) engine_warn(run, "Warning: %s\n", warning.c_str());
    if (!verdict.refusal.empty()) engine_abortf(kErrPaperAddress, "Error: %s", verdict.refusal.c_str());
}

}  // namespace dotra
