#include "commands/pattern/PdfDots.h"

#include <cmath>
#include <cstdlib>

#include "commands/pattern/DotRows.h"
#include "commands/pattern/PostScriptText.h"
#include "lib/tools/TextFormat.h"

namespace dotra {

namespace {

constexpr double kMmScale = 2.8346456692913385826771653543307;
constexpr double kLabelAngle = 89.99999 * 3.14159265358979323846 / 180;

// A value as the PostScript page carries it: written with six decimals.
double as_written(double value) { return std::strtod(format_text("%f", value).c_str(), nullptr); }
double as_written5(double value) { return std::strtod(format_text("%.5f", value).c_str(), nullptr); }

// Appends value with six decimals, as "%.6f" writes it for the values a page has (|value| < 2^53 / 10^6),
// without the cost of printf on every row.
void append_fixed6(std::string& out, double value) {
    long long micro = std::llround(value * 1e6);
    if (micro < 0) {
        out += '-';
        micro = -micro;
    }
    char digits[32];
    int n = 0;
    for (int i = 0; i < 6; ++i, micro /= 10) digits[n++] = static_cast<char>('0' + micro % 10);
    digits[n++] = '.';
    do {
        digits[n++] = static_cast<char>('0' + micro % 10);
        micro /= 10;
    } while (micro > 0);
    while (n > 0) out += digits[--n];
}

bool multi_dot(Renderer r) { return r == Renderer::two_dot || r == Renderer::three_dot; }

}  // namespace

PdfPatternPage pdf_pattern_page(const PageDotBuffer& buffer, const PageEndInput& in, PageImage* image) {
    PdfPatternPage page;
    if (!writes_dots(in.renderer)) return page;
    const DotGeometry& g = in.geometry;
    PdfDotFont& font = page.font;
    font.grid = as_written(g.grid);
    font.offset = as_written(g.offset);
    font.rad = as_written(g.rad);
    font.rad2 = as_written(g.rad2);
    // The multi-dot fonts centre the dots in their cell without the printer-pixel correction.
    font.half = multi_dot(in.renderer) ? font.grid / 2 : as_written(g.half_grid());
    font.big = is_bw_dot_pass(in.renderer);

    std::string& s = page.content;
    s.reserve(static_cast<std::size_t>(buffer.cols + 40) * static_cast<std::size_t>(buffer.rows));
    s += "q\n/GS0 gs /CS0 cs 1 scn\n";
    s += format_text("1 0 0 1 %.5f %.5f cm\n", in.frame.ox + in.frame.cx, in.frame.oy + in.frame.cy);
    if (!in.label.empty()) {
        const double size = as_written(in.label_size);
        const double c = std::cos(kLabelAngle), sn = std::sin(kLabelAngle);
        const LabelPlace at = page_label_place(in);
        s +=
            format_text("BT /FL %.3f Tf %.8f %.8f %.8f %.8f %.3f %.3f Tm (", size, c, sn, -sn, c, at.x, at.y);
        s += ps_string_text(in.label);  // a PDF literal string escapes as PostScript does
        s += ") Tj ET\n";
    }
    const double k = as_written(g.dotscale) * kMmScale;
    const double t = as_written5(g.origin_shift), ty = as_written5(g.origin_shift - 0.3);
    s += format_text("%.10f 0 0 %.10f %.10f %.10f cm\n", k, k, k * t, k * ty);
    s += "BT /F0 1 Tf\n";
    const double bleed_mm = as_written(in.bleed / kPointsPerMm);
    const double x = -bleed_mm;
    const double y0 = as_written(buffer.rows * static_cast<double>(0.3f) - bleed_mm);
    std::string prefix = "1 0 0 1 ";
    append_fixed6(prefix, x);
    prefix += ' ';
    for_each_shown_row(buffer, image, [&](int row, std::string_view text) {
        s += prefix;
        append_fixed6(s, y0 - row * font.grid);
        s += " Tm (";
        s += text;
        s += ") Tj\n";
    });
    s += "ET\nQ\n";
    return page;
}

}  // namespace dotra
