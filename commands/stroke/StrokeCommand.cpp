// The stroke command: one pen stroke from its sampled positions and forces. Unlike the other page
// graphics it takes absolute coordinates and is written in the second pass of the black-and-white mode.
#include <cstdio>
#include <new>
#include <string>

#include "commands/stroke/StrokeCommand.h"
#include "commands/stroke/StrokeOutline.h"
#include "lib/EngineError.h"
#include "lib/EngineLog.h"
#include "lib/Interpreter.h"

namespace dotra {

namespace {

// A length of the payload: a number and an optional unit word, as read_length reads it.
double payload_length(Run& run, std::string_view text) {
    double number = 0;
    std::size_t end = 0;
    if (!scan_number(text, number, end)) return 0;
    const double factor = unit_factor(next_word(text, end).substr(0, 19));
    return number * (factor != 0 ? factor : default_unit_factor(run));
}

void stroke_start(Run& run, AttributeSet& own) {
    const char* coords = own_text(own, "coords");
    if (!coords) {
        std::fputs("Warning: Stroke without payload\n", stderr);
        return;
    }
    StrokeWidth width;
    width.forceconst = read_length(run, inherited_text(run, "forceconst"), width.forceconst);
    width.useforce = inherited_integer(run, "useforce", 1) != 0;
    width.roundend = inherited_integer(run, "roundend", 1) != 0;
    std::string postscript;
    std::size_t count = 0;
    try {
        const auto samples =
            parse_stroke_payload(coords, [&run](std::string_view text) { return payload_length(run, text); });
        if (!samples) engine_abort(kErrStrokePayload, "");
        count = samples->size();
        postscript = stroke_postscript(*samples, width);
    } catch (const std::bad_alloc&) {
        engine_abort(kErrMemory, "Error: Stroke too large for memory");
    }
    engine_log("- Drawing stroke with %d coordinates, thickness %.3lf\n", static_cast<int>(count),
               width.forceconst);
    run.sink->write_text(postscript);
}

constexpr CommandEntry kStrokeCommands[] = {
    {"stroke", stroke_start, nullptr},
};

}  // namespace

const CommandFamily& stroke_family() {
    static const CommandFamily family{"stroke", kStrokeCommands};
    return family;
}

}  // namespace dotra
