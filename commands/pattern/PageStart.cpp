// Page start: page scale and offsets, and the page header and setup.
#include <cmath>

#include "commands/pattern/PageStart.h"
#include "commands/pattern/PostScriptText.h"
#include "lib/Interpreter.h"
#include "lib/Run.h"
#include "lib/Truncate.h"

namespace dotra {

namespace {

constexpr double kCropMarginPoints = 62.36220472440945;  // 22 mm
constexpr double kSelectionBoxMm = 4.0, kSelectionCornerMm = 0.4;

// Printer pixel in the page arithmetic's own unit, or the fallback step without a resolution.
double pixel_step(double dpi, double fallback) { return dpi > 0 ? 25.4 / dpi : fallback; }

// Truncates toward zero, so a negative value also moves toward zero. With a step of 25.4 / 600,
// the value 25 holds 590.55 steps and becomes 590 steps, about 24.977.
double whole_steps(double value, double step) { return std::trunc(value / step) * step; }

// A negative pagesize writes nothing, zero writes an empty dictionary, and 1 or more adds the
// sheet size. With duplex 1, even pages are left out, so setpagedevice is not called between a
// front and its back.
void write_page_feature(OutputSink& sink, const PageStartInput& in, const PageFrame& f) {
    if (in.pagesize < 0 || (in.duplex == 1 && in.number % 2 == 0)) return;
    sink.write_text("%%BeginFeature:\n<<\n");
    if (in.pagesize >= 1)
        sink.write_format("\t/PageSize [%d %d]\n", trunc_int((f.w + f.ox + 0.5 + f.margin) / f.scale),
                          trunc_int((f.h + f.oy + 0.5 + f.margin) / f.scale));
    sink.write_text(">> setpagedevice\n%%EndFeature\n");
}

void write_short_names(OutputSink& sink) {
    sink.write_format("/sbs %.3lf def\n", kSelectionBoxMm * 72 / 25.4);
    sink.write_format("/sbr %.3lf def\n", kSelectionCornerMm * 72 / 25.4);
    // The first entry defines "!", which the following lines use to bind and define themselves. In
    // selboxbase each arcto leaves four numbers on the stack, and pop4 removes them.
    write_lines(sink,
                {"/!{bind def}bind def\n", "/ffi{findfont}!\n", "/fst{setfont}!\n", "/fsc{scalefont}!\n",
                 "/np{newpath}!\n", "/mt{moveto}!\n", "/tr{translate}!\n", "/ct{curveto}!\n", "/l{lineto}!\n",
                 "/acf{arc closepath fill}!\n", "/pop4 {4 {pop} repeat} def\n",
                 "/selboxbase {0 sbr mt 0 sbs sbs sbs sbr arcto pop4 sbs sbs sbs 0 sbr arcto pop4 sbs 0 0 0 "
                 "sbr arcto pop4 0 "
                 "0 0 sbs sbr arcto pop4} def\n",
                 "/selbox {0.3 setlinewidth selboxbase stroke} def\n", "/fselbox {selboxbase fill} def\n"});
}

}  // namespace

PageFrame compute_page_frame(const PageStartInput& in) {
    PageFrame f;
    f.scale = in.dotscale;
    // Fits a 0.3 mm grid step to whole printer pixels, unless a dotscale other than 1 was given.
    // At 600 dpi a step is 7.087 pixels; 7 are kept, so the scale is 7 / 7.087 = 0.988.
    if (in.dpi != 0 && in.dotscale == 1.0) {
        const double pixels = in.dpi * 0.3 / 25.4;
        double whole = std::trunc(pixels);
        if (whole == 0) whole = pixels > 0 ? 1 : -1;  // below 85 dpi: one pixel per step, never a scale of 0
        f.scale = whole / pixels;
    }
    // Overrides even an explicit dotscale.
    if (!writes_dots(in.renderer)) f.scale = 1.0;
    f.w = in.width * f.scale;
    f.h = in.height * f.scale;
    if (!in.crop) {
        const double step = pixel_step(in.dpi, 1e-5);
        f.cx = whole_steps((in.width - f.w) / 2, step);
        f.cy = whole_steps((in.height - f.h) / 2, step);
    } else {
        // The trim, its crop marks and the slug keep the page's own size: only the dots take the scale.
        f.w = in.width;
        f.h = in.height;
        const double step = pixel_step(in.dpi, 0.000001);
        // 25 mm cut to whole pixels: 590 pixels or 70.8 points at 600 dpi. This exceeds the
        // margin, so the lower-left corner of the bounding box stays positive.
        f.ox = f.oy = whole_steps(25, step) * kPointsPerMm;
        f.margin = kCropMarginPoints;
    }
    return f;
}

// The sums are tested too, because terms that pass singly can still add up to more than the limit.
// page_start calls this before the header converts the same sums to int.
bool page_frame_is_finite(const PageStartInput& in, const PageFrame& f) {
    const double values[] = {f.scale,
                             f.w,
                             f.h,
                             f.ox,
                             f.oy,
                             f.margin,
                             f.cx,
                             f.cy,
                             f.w + f.ox + f.margin + f.cx,
                             f.h + f.oy + f.margin + f.cy,
                             pixel_step(in.dpi, 1),
                             in.dotgrid};
    for (double v : values)
        if (!std::isfinite(v) || std::fabs(v) > kLargestInputNumber) return false;
    return true;
}

// The boxes are written from the computed offsets, before pageoffsetx/y can replace them. On the
// direct PDF route page_start takes the text length right after this call as header_size, and
// anything longer counts as page content.
void write_page_header(OutputSink& sink, const PageStartInput& in, PageFrame& f) {
    sink.write_format("%%%%Page: %d %d\n", in.number, in.number);
    if (in.crop)
        sink.write_format("%%%%PageCropBox: %.3f %.3f %.3f %.3f\n", f.ox, f.oy, f.w + f.ox, f.h + f.oy);
    sink.write_format("%%%%PageBoundingBox: %d %d %d %d\n", trunc_int(f.ox + 0.5 - f.margin + f.cx),
                      trunc_int(f.oy + 0.5 - f.margin + f.cy), trunc_int(f.w + f.ox + 0.5 + f.margin + f.cx),
                      trunc_int(f.h + f.oy + 0.5 + f.margin + f.cy));
    sink.write_format("%%%%PageHiResBoundingBox: %.3f %.3f %.3f %.3f\n", f.ox - f.margin + f.cx,
                      f.oy - f.margin + f.cy, f.w + f.ox + f.margin + f.cx, f.h + f.oy + f.margin + f.cy);
    sink.write_text("%%EndPageComments\n");
    sink.write_text("%%BeginPageSetup\n");
    sink.write_text("% DOTRA page setup - Talvo interactive paper\n");
    write_short_names(sink);
    write_page_feature(sink, in, f);
    sink.write_text("%%EndPageSetup\n\n");
    sink.write_text("0.0 0.0 0.0 1.0 scmykF\n");
    if (in.crop) {
        // Giving either offset replaces both: the absent one becomes 0, not the 25 mm default. An
        // explicit 0 counts as given.
        if (in.pageoffsetx || in.pageoffsety) {
            const double step = pixel_step(in.dpi, 1e-5);
            f.ox = whole_steps(in.pageoffsetx.value_or(0) / kPointsPerMm, step) * kPointsPerMm;
            f.oy = whole_steps(in.pageoffsety.value_or(0) / kPointsPerMm, step) * kPointsPerMm;
        }
        sink.write_format("%.5f %.5f translate\n\n", f.ox, f.oy);
    }
    sink.write_format("%.5f %.5f translate\n", f.cx, f.cy);
    // The translations above stay in force after the page end's grestore; the scale and grid shift
    // below end with it.
    sink.write_text("gsave\n");
    sink.write_format("%lf dup scale\n", f.scale);
    if (in.dpi > 0) {
        // Half a grid step, less half a pixel unless dotcenter is 1. For a 0.3 mm grid at 600 dpi:
        // 0.15 - 0.0212 = 0.1288 mm, or 0.365 points, before the scale.
        const double e = in.dotcenter == 1.0 ? 0 : 25.4 / (2 * in.dpi);
        const double v = (in.dotgrid / kPointsPerMm / 2 - e) * kPointsPerMm;
        sink.write_format("%.5f %.5f translate\n", v, v);
    }
}

}  // namespace dotra
