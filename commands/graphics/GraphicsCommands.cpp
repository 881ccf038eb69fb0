// Page graphics commands: setcolor, circle, box, pidgetbox, text. Visible content is left out in the
// second pass of the black-and-white mode (dot renderer 5).
#include "commands/graphics/GraphicsCommands.h"

#include <cmath>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "commands/graphics/Shapes.h"
#include "commands/graphics/TextBlock.h"
#include "commands/graphics/Utf8.h"
#include "lib/EngineError.h"
#include "lib/EngineLog.h"
#include "lib/Interpreter.h"
#include "mixed/multilanguagesupport/CodeMapLoader.h"

namespace dotra {

namespace {

// Points in a millimetre, about 2.835.
constexpr double kOneMm = 72 / 25.4;

// The handlers ask this only after reading their lengths and numbers, so those reads take place in
// both passes and just the output is left out.
bool second_pass(const Run& run) { return is_bw_dot_pass(run.settings.dot_renderer); }

// Only the exact word "true" fills; a missing attribute, "TRUE" or "1" does not. The null test has
// to come first, because a string_view cannot be made from a null pointer.
bool fill_of(const AttributeSet& own) {
    const char* fill = own_text(own, "fill");
    return fill && std::string_view(fill) == "true";
}

// The element's x and y with the base point added.
void position(Run& run, const AttributeSet& own, double& x, double& y) {
    x = read_length(run, own_text(own, "x"), 0) + inherited_number(run, "basex", 0);
    y = read_length(run, own_text(own, "y"), 0) + inherited_number(run, "basey", 0);
}

void setcolor_start(Run& run, AttributeSet& own) {
    ColourInput in;
    in.c = own_number(own, "c", 0);
    in.m = own_number(own, "m", 0);
    in.y = own_number(own, "y", 0);
    in.k = own_number(own, "k", 0);
    // r and h fall back to -1 where the others fall back to 0, so a missing one can be told from a
    // given 0.
    in.r = own_number(own, "r", -1);
    in.g = own_number(own, "g", 0);
    in.b = own_number(own, "b", 0);
    in.h = own_number(own, "h", -1);
    in.s = own_number(own, "s", 0);
    in.v = own_number(own, "v", 0);
    if (second_pass(run)) return;
    Rgb rgb;
    // rgb serves the log alone and is used only when colour_is_rgb returns true. What reaches the
    // page is the CMYK colour worked out next from the same input.
    if (colour_is_rgb(in, rgb)) engine_log(run, "- RGB color r=%.3f g=%.3f b=%.3f\n", rgb.r, rgb.g, rgb.b);
    const Cmyk colour = colour_operands(in);
    engine_log(run, "- Setting color c=%.3f m=%.3f y=%.3f k=%.3f\n", colour.c, colour.m, colour.y, colour.k);
    run.sink->write_text(setcolor_postscript(colour));
}

void circle_start(Run& run, AttributeSet& own) {
    double x, y;
    position(run, own, x, y);
    // A circle without r gets a radius of 1 mm.
    const double r = read_length(run, own_text(own, "r"), kOneMm);
    const bool fill = fill_of(own);
    if (second_pass(run)) return;
    engine_log(run, "- Adding circle on x=%.3f y=%.3f radius=%.3f fill=%d\n", x, y, r, fill ? 1 : 0);
    run.sink->write_text(circle_postscript(x, y, r, fill));
}

void box_start(Run& run, AttributeSet& own) {
    double x, y;
    position(run, own, x, y);
    const double width = read_length(run, own_text(own, "width"), 0);
    const double height = read_length(run, own_text(own, "height"), 0);
    const bool fill = fill_of(own);
    if (second_pass(run)) return;
    engine_log(run, "- Adding box on x=%.3f y=%.3f width=%.3f width=%.3f fill=%d\n", x, y, width, height,
               fill ? 1 : 0);
    run.sink->write_text(box_postscript(x, y, width, height, fill));
}

void pidgetbox_start(Run& run, AttributeSet& own) {
    double x, y;
    position(run, own, x, y);
    // Each side falls back to 4 mm, about 11.34 points, whereas a box without a size gets 0.
    const double width = read_length(run, own_text(own, "width"), 4 * kOneMm);
    const double height = read_length(run, own_text(own, "height"), 4 * kOneMm);
    if (second_pass(run)) return;
    run.sink->write_text(pidgetbox_postscript(x, y, width, height));
}

// Turns the UTF-8 attribute into 16-bit units and writes them as one text block. Missing or
// malformed text aborts the run, while a missing font only discards this element with a warning.
void text_start(Run& run, AttributeSet& own) {
    TextPlacement at;
    position(run, own, at.x, at.y);
    at.angle = own_number(own, "angle", 0);
    at.size = read_length(run, own_text(own, "size"), 8);
    // From here on nothing runs in the second pass, so the text is checked and decoded only when
    // it is to be drawn.
    if (second_pass(run)) return;
    const char* fontencoding = own_text(own, "fontencoding");
    const TextEncoding encoding = text_encoding(fontencoding);
    const char* font = own_text(own, "font");
    // The default can be null too, for an encoding that has no font; that case is handled after
    // decoding.
    if (!font) font = default_font(encoding);
    const char* text = own_text(own, "text");
    // The code below relies on engine_abort not returning, as it goes on to use text and length
    // unchecked.
    if (!text) engine_abort(kErrXmlParse, "");
    const int length = utf8_length(text);
    if (length < 0) engine_abort(kErrUnicode, "");
    // One unit more than the text needs, for the closing unit that utf8_decode writes and counts.
    // "abc" has length 3, gets a buffer of 4, and is cut back to 3 units below.
    std::vector<std::uint16_t> units(static_cast<std::size_t>(length) + 1);
    const int written = utf8_decode(text, units);
    if (written < 0) engine_abort(kErrUnicode, "");
    units.resize(static_cast<std::size_t>(written) - 1);
    // Tested after the decoding, so malformed text aborts even when no font is found.
    if (!font) {
        engine_warn(run, "Warning: No font for the encoding \"%s\" of <text> on line %d, text discarded\n",
                    fontencoding, current_line(run));
        return;
    }
    // Only the Jis and Sjis encodings use a code map. It is requested after the font test, so
    // discarded text never asks for one.
    const CodeMap* map = encoding == TextEncoding::Jis    ? code_map(run, CodeMapKind::Jis)
                         : encoding == TextEncoding::Sjis ? code_map(run, CodeMapKind::Sjis)
                                                          : nullptr;
    const std::string block = text_block_postscript(at, font, units, encoding, map);
    // Gives 0 past the end, so the log line can print six units for text of any length: "Hi" shows
    // as 0048 0069 and four times 0000.
    auto unit = [&](std::size_t i) { return i < units.size() ? units[i] : 0; };
    engine_log(
        run,
        "- Adding text '%04x %04x %04x %04x %04x %04x...' on x=%.3f y=%.3f with font '%s' and size=%.2f\n",
        unit(0), unit(1), unit(2), unit(3), unit(4), unit(5), at.x, at.y, font, at.size);
    run.sink->write_text(block);
}

// These elements do all their work in the start handler, so the last member of each entry is null.
constexpr CommandEntry kGraphicsCommands[] = {
    {"text", text_start, nullptr},         {"pidgetbox", pidgetbox_start, nullptr},
    {"setcolor", setcolor_start, nullptr}, {"circle", circle_start, nullptr},
    {"box", box_start, nullptr},
};

}  // namespace

const CommandFamily& graphics_family() {
    // Built on the first call, so other static tables can use it whatever the order of
    // initialisation, and the reference stays valid afterwards.
    static const CommandFamily family{"graphics", kGraphicsCommands};
    return family;
}

}  // namespace dotra
