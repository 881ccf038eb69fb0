// settingpidget, colorpidget, linepidget: a number encoded as a place in segment 0, printed with a box.
#include <cstdio>

#include "commands/pattern/PageCommands.h"
#include "commands/pattern/SettingCodes.h"
#include "commands/pattern/SettingPidgets.h"
#include "lib/EngineError.h"
#include "lib/EngineLog.h"

namespace dotra {

namespace {

// Turns three kinds of setting element into a pattern area on the page plus an optional visible
// box. Each start handler first asks page_for_pattern and does nothing when it refuses, then
// reduces its attributes to one setting number and a shelf. place_setting maps these to pattern
// offsets, registers the area and returns the page corner and side, from which the box is scaled.
// The pattern is placed even when draws_box suppresses the box.
constexpr double kMarginPoints = 20.409448818897637;  // 24 grid steps
constexpr double kSelectionBox = 11.338582677165356;  // the 4 mm frame of selbox

struct Setting {
    double x = 0, y = 0;  // page position, base point added
    int area = 0;         // grid steps
};

// Places the pattern of setting v on shelf f; aborts for a size other than 0, 1, 2.
// kind and name: what the page recorder is told about the area.
Setting place_setting(Run& run, const AttributeSet& own, long long v, long long shelf, const char* kind,
                      const std::string& name) {
    // The size is checked before anything is logged or placed; the later uses of dims rely on
    // engine_abort not returning.
    const int size = own_integer(own, "size", 0);
    const auto dims = setting_size(size);
    if (!dims) engine_abort(kErrUnspecified, "Error, unknown stylo size");
    Setting s;
    s.x = read_length(run, own_text(own, "x"), 0) + inherited_number(run, "basex", 0);
    s.y = read_length(run, own_text(own, "y"), 0) + inherited_number(run, "basey", 0);
    s.area = dims->area;
    // The cast suits %d; the largest colour value, 2097151, fits an int.
    engine_log(run, "- Drawing setting %d with size %d\n", static_cast<int>(v), size);
    const SettingOffsets o = setting_offsets(v, shelf, *dims);
    place_pattern_area(run, {.page_x = s.x,
                             .page_y = s.y,
                             .pat_x = o.pat_x,
                             .pat_y = o.pat_y,
                             .width = s.area,
                             .height = s.area,
                             .overwrite = true,
                             .kind = kind,
                             .name = name});
    return s;
}

// Only the first letter of graphics counts, so "none" and "No" both suppress the box; an absent
// attribute leaves it on.
bool draws_box(Run& run, const AttributeSet& own) {
    const char* graphics = own_text(own, "graphics");
    return !is_bw_dot_pass(run.settings.dot_renderer) &&
           !(graphics && (graphics[0] == 'n' || graphics[0] == 'N'));
}

// The 48 is the 24-step margin taken off both sides. An area of 88 steps would leave 40, about
// 34.02 points, hence a scale of 3.
double box_scale(const Setting& s) { return (s.area - 48) * kGridStep / kSelectionBox; }

std::optional<std::string> own_optional(const AttributeSet& own, const char* name) {
    const char* text = own_text(own, name);
    return text ? std::optional<std::string>(text) : std::nullopt;
}

}  // namespace

// The shelf is free here: settingid 8 on shelf 2 gets the same offsets as a linepidget of width 8
// and equal size.
void settingpidget_start(Run& run, AttributeSet& own) {
    if (!page_for_pattern(run, "settingpidget")) return;
    const int v = own_integer(own, "settingid", 0), shelf = own_integer(own, "shelf", 0);
    const Setting s = place_setting(run, own, v, shelf, "settingpidget",
                                    "setting " + std::to_string(v) + " shelf " + std::to_string(shelf));
    if (draws_box(run, own))
        run.sink->write_text(setting_box(s.x + kMarginPoints, s.y + kMarginPoints, box_scale(s)));
}

void linepidget_start(Run& run, AttributeSet& own) {
    if (!page_for_pattern(run, "linepidget")) return;
    const int width = own_integer(own, "width", 8);
    engine_log(run, "- Drawing width setting %d\n", width);
    const Setting s = place_setting(run, own, width, 2, "linepidget", "width " + std::to_string(width));
    if (!draws_box(run, own)) return;
    run.sink->write_text(setting_box(s.x + kMarginPoints, s.y + kMarginPoints, box_scale(s)));
    // Takes the page corner without the margin, unlike the box.
    run.sink->write_text(line_sample(s.x, s.y, s.area, width));
}

void colorpidget_start(Run& run, AttributeSet& own) {
    if (!page_for_pattern(run, "colorpidget")) return;
    ColourAttributes a;
    a.c = own_number(own, "c", 0);
    a.m = own_number(own, "m", 0);
    // With y="20mm" the yellow is 20 while the position is 20 mm plus basey.
    a.y = parse_number(own_text(own, "y"), 0);  // the yellow component shares the text of the position
    a.r = own_number(own, "r", -1);
    a.g = own_number(own, "g", 0);
    a.b = own_number(own, "b", 0);
    // The -1 marks hue as absent, so h="0" still overrides the other inputs.
    a.h = own_number(own, "h", -1);
    a.s = own_number(own, "s", 0);
    a.v = own_number(own, "v", 0);
    a.rgbval = own_optional(own, "rgbval");
    const ColourSetting colour = resolve_colour(a);
    engine_log(run, "- Drawing color setting 0x%02x%02x%02x\n", colour.red, colour.green, colour.blue);
    // Eight characters, six hex digits and the terminator need 15 bytes; the masks keep each
    // component to two digits.
    char name[16];
    std::snprintf(name, sizeof name, "colour #%02x%02x%02x", colour.red & 0xff, colour.green & 0xff,
                  colour.blue & 0xff);
    const Setting s = place_setting(run, own, colour.value, 1, "colorpidget", name);
    if (!draws_box(run, own)) return;
    const double x = s.x + kMarginPoints, y = s.y + kMarginPoints, k = box_scale(s);
    // The fill is written before the frame so that it cannot cover the frame's lines.
    run.sink->write_text(colour_box(colour.cyan, colour.magenta, colour.yellow, x, y, k));
    run.sink->write_text(setting_box(x, y, k));
}

}  // namespace dotra
