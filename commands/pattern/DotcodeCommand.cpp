// dotcode: a strip of dots that carries a message of bytes, written straight into the page dot buffer.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <limits>
#include <string_view>
#include <vector>

#include "commands/pattern/DotcodeCommand.h"
#include "commands/pattern/PageCommands.h"
#include "lib/EngineError.h"
#include "lib/EngineLog.h"
#include "pattern/code/DotcodeStrip.h"
#include "util/HexDigit.h"

namespace dotra {

namespace {

// The data bytes: two characters of prefix, then two hex digits per byte.
std::vector<std::uint8_t> data_bytes(Run& run, const char* data) {
    // This test must come before the string_view is built, since constructing one from a null
    // pointer is undefined.
    if (!data) engine_abort(kErrDotcodeData, "Error: dotcode without data");
    const std::string_view text = data;
    // Odd length is only a warning because the loop bound below drops the leftover character: for
    // "xx4a5", i = 2 reads "4a", and i = 4 stops as 5 < 5 fails.
    if (text.size() % 2)
        engine_warn(run, "Warning: dotcode data of odd length on line %d, its last character is ignored\n",
                    current_line(run));
    std::vector<std::uint8_t> bytes;
    // Starting at 2 skips the prefix without checking what it holds. Writing the bound as i + 1 <
    // size also copes with texts of 0 or 1 characters, where size - 1 or size - 2 could wrap
    // around.
    for (std::size_t i = 2; i + 1 < text.size(); i += 2) {
        const int high = hex_value(text[i]), low = hex_value(text[i + 1]);
        if (high < 0 || low < 0)
            engine_abortf(kErrDotcodeData, "Error: dotcode data \"%.2s\" at position %zu is not a hex byte",
                          text.data() + i, i);
        bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
    }
    // Reached when the text is empty or has no full digit pair after its prefix; a bad pair has
    // already aborted in the loop.
    if (bytes.empty()) engine_abort(kErrDotcodeData, "Error: dotcode data holds no bytes");
    return bytes;
}

// A length in whole grid steps; a negative length (also one that truncates to 0 steps, as -1td does)
// is -1, which every caller refuses.
std::int64_t length_steps(Run& run, const AttributeSet& own, const char* name, std::int64_t fallback_steps) {
    // An absent attribute yields the fallback, which is already in grid steps and so skips the
    // conversion.
    const char* text = own_text(own, name);
    if (!text) return fallback_steps;
    const double points = read_length(run, text, 0);
    return points < 0 ? -1 : steps_of(points);
}

// The marker beside the strip: a brace along it and a pen pointing at it.
void write_marker(OutputSink& sink, double pagex, double pagey, const DotcodeStripShape& shape,
                  long long length) {
    const double v = static_cast<double>(length) * kGridStep;
    sink.write_text("gsave\n");
    // Either way the x axis now runs along the strip: up the page when vertical, otherwise to the
    // right from a point raised by the thickness. The drawing below can then use one set of
    // coordinates.
    if (shape.vertical) {
        sink.write_format("%f %f translate\n", pagex, pagey);
        sink.write_text("90 rotate\n");
    } else {
        sink.write_format("%f %f translate\n", pagex,
                          pagey + static_cast<double>(shape.thickness) * kGridStep);
    }
    sink.write_text("newpath\n0.4 setlinewidth\n0 0 moveto\n");
    // Two mirrored curves meet at the middle, 3 units below the axis. With v = 80 the control
    // points lie at x = 10 and 30, then 50 and 70, and the tip is at (40, -3).
    sink.write_format("%f %f %f %f %f %f curveto\n", v / 8, -2.0, 3 * v / 8, -3.0, v / 2, -3.0);
    sink.write_format("%f %f %f %f %f %f curveto\n", 5 * v / 8, -3.0, 7 * v / 8, -2.0, v, 0.0);
    sink.write_text("-2 0 rlineto\nstroke\nnewpath\n0.2 setlinewidth\n0 -1 moveto\n");
    // Relative moves only, so the same outline can be drawn from whatever current point precedes
    // it: the start, the middle and the end of the strip. It ends 0.6 left of and 4 below where it
    // began, so each further piece needs its own moveto.
    constexpr const char* kPen = "-4 -20 rlineto\n1 -2 rlineto\n3.4 16 rlineto\n-1 2 rlineto\n";
    sink.write_text(kPen);
    sink.write_format("%f %d moveto\n", v / 2, -4);
    sink.write_text(kPen);
    // Three short level lines left of the middle pen, each 4 units lower and starting 1 unit
    // further left than the one before.
    sink.write_format("%f %d moveto\n", v / 2 - 4, -13);
    sink.write_text("-6 0 rlineto\n");
    sink.write_format("%f %d moveto\n", v / 2 - 5, -17);
    sink.write_text("-6 0 rlineto\n");
    sink.write_format("%f %d moveto\n", v / 2 - 6, -21);
    sink.write_text("-6 0 rlineto\n");
    sink.write_format("%f %d moveto\n", v, -1);
    sink.write_text(kPen);
    sink.write_text("stroke\ngrestore\n");
}

// Narrows step counts for the %d fields of the log and for the int row count; values outside the
// int range stick at its limits instead of wrapping.
int clamp_int(long long v) {
    return static_cast<int>(
        std::clamp<long long>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

}  // namespace

void dotcode_start(Run& run, AttributeSet& own) {
    PageState* page = open_page(run);
    if (!page) {
        engine_warn(run, "Warning: <dotcode> outside a page on line %d, action discarded\n",
                    current_line(run));
        return;
    }
    const char* encoding_text = own_text(own, "encoding");
    const auto encoding = dotcode_encoding_named(encoding_text ? encoding_text : "raw");
    // The code below dereferences encoding without another test, so it relies on this abort not
    // returning.
    if (!encoding) engine_abort(kErrUnspecified, "Error:Unknown dotcode Type");
    const std::vector<std::uint8_t> data = data_bytes(run, own_text(own, "data"));
    const auto msgtype = static_cast<std::uint8_t>(own_integer(own, "msgtype", 0));
    const long long digit_count = dotcode_digit_count(static_cast<long long>(data.size()), *encoding);
    if (digit_count > kDotcodeMaxDigits)
        engine_abortf(kErrDotcodeData,
                      "Error: dotcode message of %zu bytes needs %lld digits, at most %lld fit", data.size(),
                      digit_count, kDotcodeMaxDigits);

    const double pagex = read_length(run, own_text(own, "x"), 0) + inherited_number(run, "basex", 0);
    const double pagey = read_length(run, own_text(own, "y"), 0) + inherited_number(run, "basey", 0);
    DotcodeStripShape shape;
    shape.thickness = length_steps(run, own, "thickness", 33);
    shape.begin_zone = length_steps(run, own, "beginzone", 10);
    shape.end_zone = length_steps(run, own, "endzone", 10);
    const char* orientation = own_text(own, "orientation");
    shape.vertical = orientation && (orientation[0] == 'v' || orientation[0] == 'V');
    // Zones may be 0 but the thickness must be at least 1. A negative length arrives here as -1,
    // so it is refused as well.
    if (shape.thickness < 1 || shape.begin_zone < 0 || shape.end_zone < 0)
        engine_abortf(kErrDotcodeBounds, "Error: Dotcode thickness %lld or zones %lld, %lld out of range",
                      static_cast<long long>(shape.thickness), static_cast<long long>(shape.begin_zone),
                      static_cast<long long>(shape.end_zone));
    long long length = dotcode_strip_length(digit_count, shape);
    if (own_text(own, "length")) {
        const long long wanted = length_steps(run, own, "length", 0);
        // A longer wanted length is met by widening the end zone alone, so the digits keep their
        // size and place: a strip of 200 steps with an end zone of 10 and a wanted length of 260
        // gets an end zone of 70. A wanted length that is not greater changes nothing.
        if (wanted > length) {
            shape.end_zone += wanted - length;
            length = wanted;
        }
    }
    engine_log(run, "- Dotcode @ pagex=%.4f, pagey=%.4f, length=%d, thickness=%d beginzone=%d endzone=%d\n",
               pagex, pagey, clamp_int(length), clamp_int(shape.thickness), clamp_int(shape.begin_zone),
               clamp_int(shape.end_zone));

    // With crop marks the buffer starts the bleed below and left of the page, as pattern areas count it.
    const double bleed = page->crop ? run.doc.crop_bleed : 0;
    PageDotBuffer& buffer = page->buffer;
    const long long c0 = steps_of(pagex + bleed);
    // Buffer rows count from the top while pagey counts from the bottom, so the strip's height is
    // subtracted too. With 1000 rows, an offset of 100 steps and a strip 33 rows high, r0 is 867
    // and the strip fills rows 867 to 899.
    const long long r0 = buffer.rows - steps_of(pagey + bleed) - dotcode_page_rows(length, shape);
    buffer.last_used_rows = std::max(buffer.last_used_rows, clamp_int(r0 + dotcode_page_rows(length, shape)));

    const char* graphics = own_text(own, "graphics");
    if (graphics && (graphics[0] == 'y' || graphics[0] == 'Y') && !is_bw_dot_pass(run.settings.dot_renderer))
        write_marker(*run.sink, pagex, pagey, shape, length);

    // Both ends are exclusive, so a strip that just touches the last row or column still fits. A
    // strip that sticks out is refused whole, not clipped, before any of its cells are written.
    const bool inside = c0 >= 0 && r0 >= 0 && r0 + dotcode_page_rows(length, shape) <= buffer.rows &&
                        c0 + dotcode_page_cols(length, shape) <= buffer.cols;
    if (!inside) engine_abort(kErrDotcodeBounds, "Error: Dotcode out of page bounds");
    const auto digits = dotcode_digits(data, msgtype, *encoding);
    buffer.settle();  // the strip is written into the cells directly
    write_dotcode_strip(digits, *encoding, shape, buffer.cells, buffer.cols, r0, c0);
}

}  // namespace dotra
