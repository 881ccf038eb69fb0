// Page end: the pattern section, the registration and crop marks, and the page close.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "commands/pattern/DotFonts.h"
#include "commands/pattern/DotRows.h"
#include "commands/pattern/PageEnd.h"
#include "commands/pattern/PageImage.h"
#include "commands/pattern/PostScriptText.h"
#include "lib/EngineError.h"
#include "lib/EngineLog.h"
#include "lib/Run.h"

namespace dotra {

namespace {

MessageSink& messages_of(const PageEndInput& in) { return in.run ? *in.run->messages : standard_messages(); }

void write_spot_colour(OutputSink& sink, const PageEndInput& in) {
    sink.write_text("% Talvo Pattern Begin\n");
    sink.write_format("0 0 0 1 (%s) 0\n", ps_string_text(in.spot_plate).c_str());
    write_lines(sink, {"/tint exch def\n", "findcmykcustomcolor\n", "true setoverprint\n",
                       "tint 1 exch sub setcustomcolor\n"});
    if (in.crop) sink.write_text("gsave\n");
}

void write_label(OutputSink& sink, const PageEndInput& in) {
    if (in.label.empty()) return;
    const LabelPlace at = page_label_place(in);
    sink.write_text("gsave\n");
    sink.write_format("/CourierStd ffi %.3lf fsc fst\n", in.label_size);
    sink.write_format("%.3lf %.3lf mt ", at.x, at.y);
    sink.write_text("89.99999 rotate\n");
    sink.write_format("(%s) show\n", ps_string_text(in.label).c_str());
    sink.write_text("grestore\n");
}

void write_geometry(OutputSink& sink, const DotGeometry& g) {
    sink.write_format("/ngo\t%lf def\t%% offset from grid in mm\n", g.offset);
    sink.write_format("/nprad\t%lf def\t%% point radius in mm\n", g.rad);
    sink.write_format("/nprad2\t%lf def\t%% point radius in mm\n", g.rad2);
    sink.write_format("/ngs\t%lf def\t%% Spacing between grid in mm\n", g.grid);
    sink.write_format("/ngsh\t%lf def\n", g.half_grid());
    sink.write_text("/n {2 index 2 index mt show ngs sub} bind def\n\n");
    sink.write_text("/el{2 index 2 index 2 index ngs mul sub moveto ngs mul sub}!\n");
}

// The font and the row writer of each renderer that writes dots.
struct RendererWriters {
    Renderer renderer;
    const char* log_line;
    void (*write_font)(OutputSink& sink,
                       const DotGeometry* snapped);  // snapped: null, or the snapped geometry
    void (*write_rows)(OutputSink& sink, const PageDotBuffer& buffer, PageImage* image, std::string& text);
    bool uses_page_image;  // the rows follow the page's layout image
};

constexpr RendererWriters kRendererWriters[] = {
    {Renderer::one_dot, "  Rendering with one dot font\n",
     [](OutputSink& sink, const DotGeometry* snapped) { write_one_dot_font(sink, false, snapped); },
     [](OutputSink& sink, const PageDotBuffer& buffer, PageImage*, std::string& text) {
         write_one_dot_rows(sink, buffer, text);
     },
     false},
    {Renderer::two_dot, "  Rendering with two or three dot font\n",
     [](OutputSink& sink, const DotGeometry*) { write_multi_dot_font(sink); },
     [](OutputSink& sink, const PageDotBuffer& buffer, PageImage*, std::string& text) {
         write_multi_dot_rows(sink, buffer, false, text);
     },
     false},
    {Renderer::three_dot, "  Rendering with two or three dot font\n",
     [](OutputSink& sink, const DotGeometry*) { write_multi_dot_font(sink); },
     [](OutputSink& sink, const PageDotBuffer& buffer, PageImage*, std::string& text) {
         write_multi_dot_rows(sink, buffer, true, text);
     },
     false},
    {Renderer::bw_dots, "  Rendering black and white big/small dots\n",
     [](OutputSink& sink, const DotGeometry* snapped) { write_one_dot_font(sink, true, snapped); },
     [](OutputSink& sink, const PageDotBuffer& buffer, PageImage* image, std::string& text) {
         write_big_small_rows(sink, buffer, *image, text);
     },
     true},
};

// The writers of a renderer; engine error 7 for a renderer without dot writers.
const RendererWriters& writers_of(Renderer renderer) {
    for (const RendererWriters& writers : kRendererWriters)
        if (writers.renderer == renderer) return writers;
    engine_abortf(kErrDotRenderer, "Unknown dot renderer: %d", renderer_number(renderer));
}

void write_rows(OutputSink& sink, const PageDotBuffer& buffer, const PageEndInput& in,
                const RendererWriters& writers, PageImage* image) {
    const double bleed_mm = in.bleed / kPointsPerMm;
    sink.write_format("%lf %lf\n", -bleed_mm, buffer.rows * static_cast<double>(0.3f) - bleed_mm);
    std::string local;
    writers.write_rows(sink, buffer, image, in.page_text ? *in.page_text : local);
    if (image) {
        if (image->truncated())
            engine_warn(messages_of(in),
                        "Warning: page image %s ends early, the rest of the page has small dots\n",
                        in.page_image.c_str());
        std::remove(in.page_image.c_str());
    }
    sink.write_text("pop pop\n");
}

void write_pattern_section(OutputSink& sink, const PageDotBuffer& buffer, const PageEndInput& in) {
    const DotGeometry& g = in.geometry;
    write_spot_colour(sink, in);
    write_label(sink, in);
    write_geometry(sink, g);
    if (in.run) {
        engine_log(*in.run, "- End page %s. Adding dots\n", in.label.c_str());
        engine_log(*in.run, "  DPI and dotscale = %.0f %.6f\n", g.dpi, g.dotscale);
        engine_log(*in.run, "  Grid and offset = %.3fmm %.3fmm\n", g.grid, g.offset);
        engine_log(*in.run, "  Dot Radius = %.3fmm & %.3fmm\n", g.rad, g.rad2);
    }
    const RendererWriters& writers = writers_of(in.renderer);
    if (in.run) engine_log(*in.run, "%s", writers.log_line);
    writers.write_font(sink, g.dpi > 0 ? &g : nullptr);
    // Dots snapped to a printer's pixels advance a whole number of pixels a step, which interpreters
    // add up in 1/256 pixels, rounding down, after a distiller (pdfwrite in a CUPS chain) has written
    // the font size to six digits: at the exact scale a row lost a pixel every 256 dots. A scale a
    // hair above it (0.05 pixels across an A4 row) keeps every step whole.
    write_font_scale(sink, g.dpi > 0 ? g.dotscale * (1 + 1e-5) : g.dotscale, g.origin_shift);
    if (writers.uses_page_image) {
        PageImage image = open_page_image(in.page_image, messages_of(in));
        write_rows(sink, buffer, in, writers, &image);
    } else {
        write_rows(sink, buffer, in, writers, nullptr);
    }
}

// closes_spot_colour: the pattern section opened a gsave for the spot colour, which this closes first.
void write_crop_marks(OutputSink& sink, const PageEndInput& in, bool closes_spot_colour) {
    if (closes_spot_colour) sink.write_text("grestore\n");
    write_lines(sink, {"% Registration Marks\n", "1 1 1 1 (Registration) 0\n", "/tint exch def\n",
                       "findcmykcustomcolor\n", "true setoverprint\n", "tint 1 exch sub setcustomcolor\n"});
    sink.write_format(" %.f %.f cropmarks\n\n", in.frame.w, in.frame.h);
    write_lines(sink, {"gsave\n", "/Courier findfont\n", "20 scalefont\n", "setfont\n"});
    sink.write_format("%.f %.f moveto\n", -in.frame.margin / 2, in.frame.h / 2 - 45);
    sink.write_text("90 rotate\n");
    sink.write_format("(%s) show\n", ps_string_text(in.crop_address).c_str());
    sink.write_text("grestore\n");
}

}  // namespace

LabelPlace page_label_place(const PageEndInput& in) {
    // The page address of the crop marks: Courier 20 from (-m/2, h/2 - 45), its glyphs left of that
    // line. The label runs beside it, 2 pt to the right.
    if (in.crop) return {-in.frame.margin / 2 + 2 + in.label_size, in.frame.h / 2 - 45};
    return {in.label_size + 14, 15.0};
}

std::pair<int, int> label_covered_dot(const PageDotBuffer& buffer, const PageEndInput& in) {
    if (in.label.empty() || in.crop || buffer.cols <= 0 || buffer.rows <= 0) return {-1, -1};
    const LabelPlace at = page_label_place(in);
    // Turned a quarter turn: the glyphs lie left of the baseline, one Courier advance (0.6 em) each.
    const double step = kGridStep * in.frame.scale;
    if (!(step > 0)) return {-1, -1};  // a page of scale 0 has no grid to cover
    const double left = at.x - in.label_size, right = at.x;
    const double bottom = at.y, top = at.y + 0.6 * in.label_size * static_cast<double>(in.label.size());
    // Whole steps to a point, within the buffer and a step beyond it (a tiny scale makes them huge).
    const double reach = std::max(buffer.cols, buffer.rows) + 1.0;
    auto steps_to = [&](double v) { return static_cast<int>(std::clamp(v / step, -reach, reach)); };
    const int c0 = std::max(0, steps_to(left)), c1 = std::min(buffer.cols - 1, steps_to(right) + 1);
    // Row r of the buffer lies (rows - 1 - r) steps above the page's bottom edge.
    const int r0 = std::max(0, buffer.rows - 2 - steps_to(top)),
              r1 = std::min(buffer.rows - 1, buffer.rows - 1 - steps_to(bottom) + 1);
    for (int r = r0; r <= r1; ++r) {
        const std::string_view row = buffer.row(r);
        for (int c = c0; c <= c1; ++c)
            if (row[static_cast<std::size_t>(c)] != kNoDot) return {r, c};
    }
    return {-1, -1};
}

PageImage open_page_image(const std::string& path, MessageSink& messages) {
    auto image = PageImage::open(path);
    if (!image) {
        engine_warn(messages, "Error: page image %s: %s\n", path.c_str(), std::strerror(errno));
        engine_abort(kErrIo, "Error, image generation failed");
    }
    if (!image->error().empty()) {
        engine_warn(messages, "Error: page image %s: %s\n", path.c_str(), image->error().c_str());
        engine_abort(kErrIo, "Error, image generation failed");
    }
    return std::move(*image);
}

void write_page_dots(OutputSink& sink, const PageDotBuffer& buffer, const PageEndInput& in) {
    const bool dots = writes_dots(in.renderer);
    if (dots) write_pattern_section(sink, buffer, in);
    // Without dots there is no spot-colour gsave to close: a grestore here would undo the page's crop
    // offset and misplace the marks.
    if (in.crop) write_crop_marks(sink, in, dots);
    write_lines(sink, {"end end\n", "showpage\n", "%%PageTrailer\n\n"});
}

}  // namespace dotra
