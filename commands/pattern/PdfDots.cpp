#include "commands/pattern/PdfDots.h"

#include <algorithm>
#include <climits>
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

// Where the rows of a page land: the start of row 0 in points, the font scale (points a millimetre), the
// glyph geometry and the printer resolution; mask_x and mask_y are set to the mask's lower-left pixel.
struct DotPlacement {
    double x0, y0, k;
    const PdfDotFont& font;
    double dpi;
    mutable long mask_x = 0, mask_y = 0;
};

// A dot letter's displacement and size: r u l d and the undisplaced dot, their big forms (the letter
// minus 32; 14 is '.' minus 32). False for a blank.
bool dot_of(char c, int& dx, int& dy, bool& big) {
    big = (c >= 'A' && c <= 'Z') || c == 14;
    switch (big ? (c == 14 ? '.' : c + 32) : c) {
        case 'r': dx = 1, dy = 0; return true;
        case 'u': dx = 0, dy = 1; return true;
        case 'l': dx = -1, dy = 0; return true;
        case 'd': dx = 0, dy = -1; return true;
        case '.': dx = 0, dy = 0; return true;
        default: return false;
    }
}

// The dots as squares of whole pixels (at least 2 by 2) around their grid points, displaced by the
// offset rounded to whole pixels: the squares the PostScript of a snapped page draws, to the pixel.
PdfDotMask dot_mask(const PageDotBuffer& buffer, PageImage* image, const DotPlacement& at) {
    struct Square {
        long x, y, side;  // lower-left pixel, from the page origin upwards
    };
    std::vector<Square> squares;
    const double px = at.dpi / 72;
    auto side_of = [&](double r) { return std::max(2L, std::lround(2 * r * at.k * px)); };
    const long side = side_of(at.font.rad), big_side = side_of(at.font.rad2);
    const long shift = std::lround(at.font.offset * at.k * px);
    long x_lo = LONG_MAX, y_lo = LONG_MAX, x_hi = LONG_MIN, y_hi = LONG_MIN;
    for_each_shown_row(buffer, image, [&](int row, std::string_view text) {
        const double cell_y = at.y0 - at.k * row * at.font.grid;
        for (std::size_t i = 0; i < text.size(); ++i) {
            int dx = 0, dy = 0;
            bool big = false;
            if (!dot_of(text[i], dx, dy, big)) continue;
            const long n = big ? big_side : side;
            const double cx = at.x0 + at.k * (static_cast<double>(i) * at.font.grid + at.font.half);
            const double cy = cell_y + at.k * at.font.half;
            const Square q{std::lround(cx * px - n / 2.0) + dx * shift,
                           std::lround(cy * px - n / 2.0) + dy * shift, n};
            x_lo = std::min(x_lo, q.x), y_lo = std::min(y_lo, q.y);
            x_hi = std::max(x_hi, q.x + n), y_hi = std::max(y_hi, q.y + n);
            squares.push_back(q);
        }
    });
    PdfDotMask mask;
    if (squares.empty()) return mask;
    mask.width = static_cast<int>(x_hi - x_lo);
    mask.height = static_cast<int>(y_hi - y_lo);
    at.mask_x = x_lo, at.mask_y = y_lo;
    const std::size_t stride = (static_cast<std::size_t>(mask.width) + 7) / 8;
    mask.bits.assign(stride * static_cast<std::size_t>(mask.height), 0);
    for (const Square& q : squares)
        for (long y = q.y; y < q.y + q.side; ++y) {
            unsigned char* line = &mask.bits[static_cast<std::size_t>(y_hi - 1 - y) * stride];
            for (long x = q.x - x_lo; x < q.x - x_lo + q.side; ++x)
                line[x >> 3] |= static_cast<unsigned char>(0x80 >> (x & 7));
        }
    return mask;
}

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
    const double bleed_mm = as_written(in.bleed / kPointsPerMm);
    const double x = -bleed_mm;
    const double y0 = as_written(buffer.rows * static_cast<double>(0.3f) - bleed_mm);
    if (g.dpi > 0) {
        // Snapped to the printer's pixels: the dots as a stencil at its resolution.
        const DotPlacement at{in.frame.ox + in.frame.cx + k * (t + x),
                              in.frame.oy + in.frame.cy + k * (ty + y0), k, font, g.dpi};
        page.mask = dot_mask(buffer, image, at);
        if (page.mask.width > 0)
            s += format_text("q 1 0 0 1 %.5f %.5f cm %.6f 0 0 %.6f %.6f %.6f cm /DM Do Q\n",
                             -(in.frame.ox + in.frame.cx), -(in.frame.oy + in.frame.cy),
                             page.mask.width * 72 / g.dpi, page.mask.height * 72 / g.dpi,
                             at.mask_x * 72 / g.dpi, at.mask_y * 72 / g.dpi);
        s += "Q\n";
        return page;
    }
    s += format_text("%.10f 0 0 %.10f %.10f %.10f cm\n", k, k, k * t, k * ty);
    s += "BT /F0 1 Tf\n";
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
