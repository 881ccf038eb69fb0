// Page and pattern commands: page, pattern, drawingarea, clearpattern, disablepattern.
#include <cmath>
#include <cstdio>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "commands/pattern/DotcodeCommand.h"
#include "commands/pattern/PageCommands.h"
#include "commands/pattern/PageEnd.h"
#include "commands/pattern/PageRecording.h"
#include "commands/pattern/PageStart.h"
#include "commands/pattern/PatternCommands.h"
#include "commands/pattern/PdfDots.h"
#include "commands/pattern/PidgetCommands.h"
#include "commands/pattern/SettingPidgets.h"
#include "lib/CommandTable.h"
#include "lib/DataFile.h"
#include "lib/EngineError.h"
#include "lib/EngineLog.h"
#include "lib/Interpreter.h"
#include "lib/Truncate.h"
#include "lib/output/DirectPdf.h"
#include "pattern/TemplateDictionary.h"

namespace dotra {

namespace {

constexpr int kMaxPages = 16384;
constexpr double kDefaultAreaPoints = 52.7244094488189;  // 62 grid steps
constexpr std::size_t kPageNameCapacity = 63, kAddressLabelCapacity = 31, kLabelAddressCapacity = 64;

std::string cut(const char* text, std::size_t capacity) {
    std::string s = text ? text : "";
    if (s.size() > capacity) s.resize(capacity);
    return s;
}

bool crop_marks_on(Run& run) {
    return inherited_text(run, "cropmarks") && !inherited_text(run, "backgroundimage");
}

// What one page leaves to the next: the memory of its dot buffer and of its page text.
struct PageScratch {
    std::vector<char> cells;
    std::string text;
};

// A length attribute, or nothing when it is absent or its number is not one (not finite, too large).
std::optional<double> optional_length(Run& run, const char* name) {
    const char* text = inherited_text(run, name);
    if (!text) return std::nullopt;
    const double points = read_length(run, text, std::numeric_limits<double>::quiet_NaN());
    if (std::isnan(points)) return std::nullopt;
    return points;
}

// A length attribute in millimetres, or the default when absent (or not a number by read_length).
double length_mm(Run& run, const char* name, double fallback_mm) {
    const char* text = inherited_text(run, name);
    return text ? read_length(run, text, fallback_mm * kPointsPerMm) / kPointsPerMm : fallback_mm;
}

// Pattern areas are written as x, y, width, height of the element, the base point added.
PatternArea element_area(Run& run, const AttributeSet& own, double default_size) {
    PatternArea area;
    area.page_x = read_length(run, own_text(own, "x"), 0) + inherited_number(run, "basex", 0);
    area.page_y = read_length(run, own_text(own, "y"), 0) + inherited_number(run, "basey", 0);
    area.width = steps_of(read_length(run, own_text(own, "width"), default_size));
    area.height = steps_of(read_length(run, own_text(own, "height"), default_size));
    return area;
}

// reset_pidget_graphics: no pidget graphic counts as defined on the new page, so each page carries its
// own definition of every graphic it uses.
void reset_pidget_graphics_hook(Run& run) {
    if (run.templates) run.templates->clear_use_counters();
}

// Short code of the run's colour mode in the page label; empty in the default mode.
std::string colour_mode_code(const RunSettings& s) {
    std::string code = is_bw_dot_pass(s.dot_renderer) ? "BW" : "";
    switch (s.prolog_kind) {
        case PrologKind::standard: break;
        case PrologKind::k2cmy: code += "K"; break;
        case PrologKind::twocomp: code += "T"; break;
        case PrologKind::pdfx1a: code += "X"; break;
        case PrologKind::raw: code += "R"; break;
        default: code += "P"; break;
    }
    return code.empty() ? code : code + " ";
}

void page_start(Run& run, AttributeSet& own) {
    if (PageState* open = open_page(run)) {
        ++open->nested;
        engine_warn(run, "Warning: <page> inside page %d on line %d ignored\n", open->number,
                    current_line(run));
        return;
    }
    PageStartInput in;
    in.width = read_length(run, own_text(own, "width"), 210 * kPointsPerMm);
    in.height = read_length(run, own_text(own, "height"), 297 * kPointsPerMm);
    in.dotscale = inherited_number(run, "dotscale", 1.0);
    in.dpi = inherited_number(run, "dpi", 0);
    in.dotgrid = read_length(run, inherited_text(run, "dotgrid"), kGridStep + 0.000001);
    in.dotcenter = inherited_number(run, "dotcenter", 0);
    in.pagesize = inherited_integer(run, "pagesize", -1);
    in.duplex = inherited_integer(run, "duplex", -1);
    in.crop = crop_marks_on(run);
    in.pageoffsetx = optional_length(run, "pageoffsetx");
    in.pageoffsety = optional_length(run, "pageoffsety");
    in.renderer = run.settings.dot_renderer;

    auto page = std::make_unique<PageState>();  // becomes the run's open page once it is complete
    page->crop = in.crop;
    // Both sides of the page gain the bleed, k grid points each (2 * bleed / step would truncate to 2k - 1
    // for some bleeds, losing a row and a column of the bleed).
    const int grow = in.crop ? static_cast<int>(2 * steps_of(run.doc.crop_bleed)) : 0;
    try {
        page->buffer = PageDotBuffer::for_page(in.width, in.height, grow,
                                               std::move(run.state<PageScratch>().cells), true);
    } catch (const std::bad_alloc&) {
        engine_abortf(kErrMemory, "Error: no dot buffer for a page of %.3f x %.3f points", in.width,
                      in.height);
    }
    const int number = run.doc.count_page();
    if (number > kMaxPages) engine_abort(kErrMaxPages, "Exceeded max pages");
    in.number = page->number = number;

    PageFrame frame = compute_page_frame(in);
    if (!page_frame_is_finite(in, frame))
        engine_abortf(
            kErrUnspecified,
            "Error on line %d: <page> size, dotscale or dpi out of range (scale %g, %g x %g points)",
            current_line(run), frame.scale, frame.w, frame.h);
    engine_log(run, "- Generating new page %d. Bounding box %.3f,%.3f dotscale is %.3f\n", in.number, frame.w,
               frame.h, frame.scale);
    // A print job asks for the paper of the first page (the sheet, crop margins included).
    if (number == 1)
        if (const std::string note = run.sink->first_page_size(frame.w, frame.h); !note.empty())
            engine_warn(run, "%s", note.c_str());

    if (direct_pdf(run)) {
        // The page's PostScript is collected apart: a page with nothing but pattern never reaches the
        // PostScript (and Ghostscript); its dots go into the PDF directly.
        page->document_sink = std::exchange(run.sink, std::make_unique<StringSink>());
        write_page_header(*run.sink, in, frame);
        page->header_size = static_cast<StringSink&>(*run.sink).text().size();
    } else {
        write_page_header(*run.sink, in, frame);
        // PostScript on its way to pdfwrite names each page as Ghostscript starts it.
        if (pdf_route(run) == PdfRoute::ghostscript)
            run.sink->write_format("(%s%d\n) print flush\n", kContentPageMarker, in.number);
    }
    run.doc.add_page({cut(own_text(own, "name"), kPageNameCapacity),
                      cut(("NA_" + std::to_string(in.number)).c_str(), kAddressLabelCapacity)},
                     {.w = frame.w,
                      .h = frame.h,
                      .ox = frame.ox,
                      .oy = frame.oy,
                      .margin = frame.margin,
                      .cx = frame.cx,
                      .cy = frame.cy},
                     inherited_text(run, "title"));
    page->frame = frame;
    start_page_record(run, *page, in.width, in.height);
    reset_pidget_graphics_hook(run);
    run.state<PageState>() = std::move(*page);
}

DotGeometry page_geometry(Run& run) {
    DotParameters p;
    p.grid = length_mm(run, "dotgrid", 0.3);
    p.offset = length_mm(run, "dotoffset", 0.05);
    p.rad = length_mm(run, "dotrad", 0.04);
    p.rad2 = length_mm(run, "dotrad2", 0.06);
    const double dotscale = inherited_number(run, "dotscale", std::numeric_limits<double>::quiet_NaN());
    if (!std::isnan(dotscale)) p.dotscale = dotscale;
    p.dpi = inherited_number(run, "dpi", 0);
    p.dotcenter = inherited_number(run, "dotcenter", 0);
    const DotGeometry g = resolve_dot_geometry(p);
    if (g.dpi > 0 && g.grid_space_out_of_range)
        engine_warn(run,
                    "Warning: Gridspace %.2f out of range (294-306).\nThis DPI will not produce pattern "
                    "within spec\n",
                    g.grid_space_um);
    return g;
}

// Page end of the direct PDF route: a page with content of its own (or crop marks) goes into the
// PostScript without dots; every page's dots and label go into the PDF.
void end_direct_pdf_page(Run& run, PageState& page, const PageEndInput& in) {
    DirectPdf& direct = *direct_pdf(run);
    std::unique_ptr<OutputSink> collected = std::exchange(run.sink, std::move(page.document_sink));
    const std::string& text = static_cast<StringSink&>(*collected).text();
    const bool content = page.crop || text.size() > page.header_size;
    if (content) {
        // Ghostscript prints the page number as it starts the page (after its "%%Page:" line, so the
        // line stays with its page): a page it rejects can be named.
        const std::size_t first_line = text.find('\n') + 1;
        run.sink->write_text(std::string_view(text).substr(0, first_line));
        run.sink->write_format("(%s%d\n) print flush\n", kContentPageMarker, page.number);
        run.sink->write_text(std::string_view(text).substr(first_line));
        run.sink->write_text("grestore\n");
        copy_data_file(run, "data/colorseparationdict.inc");
        run.sink->write_text("\n\n");
        PageEndInput without_dots = in;
        without_dots.renderer = Renderer::no_dots;
        write_page_dots(*run.sink, page.buffer, without_dots);
        direct.content_pages.push_back(page.number);
    }
    std::optional<PageImage> image;
    if (is_bw_dot_pass(in.renderer)) image.emplace(open_page_image(in.page_image, *run.messages));
    PdfPatternPage layer = pdf_pattern_page(page.buffer, in, image ? &*image : nullptr);
    layer.boxes = page_boxes(run.doc.extents.back(), run.doc.crop_bleed);
    layer.content_under = content;
    if (const int form = direct.writer.add_page(layer)) direct.content_forms.push_back(form);
    if (image) {
        if (image->truncated())
            engine_warn(run, "Warning: page image %s ends early, the rest of the page has small dots\n",
                        in.page_image.c_str());
        std::remove(in.page_image.c_str());
    }
}

// Once per run.
struct MultiDotWarning {
    bool written = false;
};

// Once per run: the page label printed over pattern.
struct LabelWarning {
    bool written = false;
};

// The multi-dot fonts place two or three dots per character one grid step apart; without a printer
// resolution the step is no whole number of printer pixels, and a 600 dpi printer rounds some dots onto
// the neighbouring pixel, where a pen reads them as other letters.
void warn_unsnapped_multi_dot(Run& run, Renderer renderer, const DotGeometry& g) {
    if ((renderer != Renderer::two_dot && renderer != Renderer::three_dot) || g.dpi > 0) return;
    MultiDotWarning& w = run.state<MultiDotWarning>();
    if (w.written) return;
    w.written = true;
    engine_warn(run,
                "Warning: multi-dot pattern (renderer %d) without a printer resolution: printed at 600 dpi "
                "some dots fall on the wrong pixel. Give dpi (or -l for 600 dpi printers)\n",
                renderer_number(renderer));
}

void page_end(Run& run) {
    PageState* page = open_page(run);
    if (!page) return;
    if (page->nested > 0) {
        --page->nested;
        return;
    }
    PageEndInput in;
    in.run = &run;
    in.renderer = run.settings.dot_renderer;
    in.geometry = page_geometry(run);
    warn_unsnapped_multi_dot(run, in.renderer, in.geometry);
    if (const char* spot = inherited_text(run, "spotplatename")) in.spot_plate = spot;
    const char* ppc = inherited_text(run, "ppc");
    const char* address = inherited_text(run, "pageaddr");
    in.label =
        expand_label_format(ppc ? ppc : "%s - %s%s", address ? cut(address, kLabelAddressCapacity) : "NA",
                            colour_mode_code(run.settings), label_summary(in.geometry));
    in.label_size = read_length(run, inherited_text(run, "ppcs"), 3.25);
    in.crop = page->crop;
    in.bleed = run.doc.crop_bleed;
    in.frame = page->frame;
    in.crop_address = address ? address : "No page address";
    in.page_image = run.settings.layout_dir + "temp" + std::to_string(page->number) + ".pgm";
    PageScratch& scratch = run.state<PageScratch>();
    in.page_text = &scratch.text;
    if (writes_dots(in.renderer) && !run.state<LabelWarning>().written) {
        const auto [row, col] = label_covered_dot(page->buffer, in);
        if (row >= 0) {
            // Once per run: a long document would repeat it on every page.
            run.state<LabelWarning>().written = true;
            engine_warn(
                run,
                "Warning: the page label \"%s\" of page %d is printed over pattern (the dot at %.1f mm, "
                "%.1f mm from the page's lower-left corner), where the pen cannot read; move the pattern "
                "or give ppc=\"\" to print no label (later pages with the same are not named)\n",
                in.label.c_str(), page->number, col * 0.3, (page->buffer.rows - 1 - row) * 0.3);
        }
    }

    if (page->document_sink) {
        end_direct_pdf_page(run, *page, in);
    } else {
        run.sink->write_text("grestore\n");
        copy_data_file(run, "data/colorseparationdict.inc");
        run.sink->write_text("\n\n");
        write_page_dots(*run.sink, page->buffer, in);
    }
    finish_page_record(run, *page);
    scratch.cells = std::move(page->buffer.cells);
    run.drop_state<PageState>();
}

void pattern_start(Run& run, AttributeSet& own) {
    if (!page_for_pattern(run, "pattern")) return;
    const PatternArea area = element_area(run, own, kDefaultAreaPoints);
    place_pattern_area(run, {.page_x = area.page_x,
                             .page_y = area.page_y,
                             .pat_x = own_integer(own, "patx", 0),
                             .pat_y = own_integer(own, "paty", 0),
                             .width = area.width,
                             .height = area.height,
                             .patsec = own_integer(own, "patsec", 0),
                             .patseg = own_integer(own, "patseg", 0),
                             .overwrite = true});
}

void drawingarea_start(Run& run, AttributeSet& own) {
    PageState* page = page_for_pattern(run, "drawingarea");
    if (!page) return;
    const double pagex = read_length(run, inherited_text(run, "x"), 0) + inherited_number(run, "basex", 0);
    const double pagey = read_length(run, inherited_text(run, "y"), 0) + inherited_number(run, "basey", 0);
    const long long width = steps_of(read_length(run, own_text(own, "width"), 0));
    const long long height = steps_of(read_length(run, own_text(own, "height"), 0));
    const char* address = inherited_text(run, "pageaddr");
    if (address) run.doc.label_last_page(cut(address, kAddressLabelCapacity));
    engine_log(run, "- Drawingarea @ %s x=%.3f y=%.3f width=%d height=%d \n", address ? address : "", pagex,
               pagey, static_cast<int>(width), static_cast<int>(height));
    if (!run.templates) {
        engine_warn(run, "Error, illegal adress: %s\n", address ? address : "");
        engine_abort(kErrPaperAddress, "");
    }
    const PageOrigin origin = checked_page_origin(run, *run.templates, address);
    if (!origin.page_template) engine_abortf(kErrPaperAddress, "Error, no page template for %s", address);
    const PageTemplate& tmpl = *origin.page_template;
    const long long k = page->crop ? steps_of(run.doc.crop_bleed) : 0;
    const long long x = origin.x + trunc_long(tmpl.window_left + pagex / kGridStep + kDotEpsilon);
    const long long y = origin.y + page->buffer.rows - height - steps_of(pagey) + tmpl.window_top - 2 * k;
    place_pattern_area(run, {.page_x = pagex,
                             .page_y = pagey,
                             .pat_x = x,
                             .pat_y = y,
                             .width = width,
                             .height = height,
                             .overwrite = false,
                             .kind = "drawingarea",
                             .name = own_text(own, "name") ? own_text(own, "name") : ""});
}

void clearpattern_start(Run& run, AttributeSet& own) {
    PageState* page = page_for(run, "clearpattern");
    if (!page) return;
    const PatternArea area =
        clear_area(page->buffer, element_area(run, own, kDefaultAreaPoints), bleed_frame(run, *page));
    engine_log(run, "- Clear Dots @ pagex=%.4f, pagey=%.4f width=%d, height=%d\n", area.page_x, area.page_y,
               static_cast<int>(area.width), static_cast<int>(area.height));
}

void disablepattern_start(Run& run, AttributeSet&) {
    if (PageState* page = page_for(run, "disablepattern")) page->buffer.pattern_allowed = false;
}

constexpr CommandEntry kPatternCommands[] = {
    {"page", page_start, page_end},
    {"disablepattern", disablepattern_start, nullptr},
    {"pattern", pattern_start, nullptr},
    {"clearpattern", clearpattern_start, nullptr},
    {"dotcode", dotcode_start, nullptr},
    {"colorpidget", colorpidget_start, nullptr},
    {"linepidget", linepidget_start, nullptr},
    {"settingpidget", settingpidget_start, nullptr},
    {"pidget", pidget_start, nullptr},
    {"pidgetgroup", pidgetgroup_start, nullptr},
    {"drawingarea", drawingarea_start, nullptr},
};

}  // namespace

std::span<const CommandEntry> pattern_commands() { return kPatternCommands; }

const CommandFamily& pattern_family() {
    static const CommandFamily family{"pattern", kPatternCommands};
    return family;
}

}  // namespace dotra
