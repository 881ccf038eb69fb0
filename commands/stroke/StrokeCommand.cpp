// The stroke command: one pen stroke from its sampled positions and forces. Unlike the other page
// graphics it takes absolute coordinates and is written in the second pass of the black-and-white mode.
#include <cstdio>
#include <new>
#include <string>

#include "commands/graphics/GraphicsCommands.h"
#include "commands/stroke/StrokeOutline.h"
#include "lib/EngineError.h"
#include "lib/EngineLog.h"
#include "lib/Interpreter.h"

namespace dotra {

namespace {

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
            parse_stroke_payload(coords, [&run](const char* text) { return read_length(run, text, 0); });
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

std::span<const CommandEntry> stroke_commands() { return kStrokeCommands; }

}  // namespace dotra
