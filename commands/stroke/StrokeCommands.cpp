// The stroke command: one pen stroke from its sampled positions and forces. Unlike the other page
// graphics it takes absolute coordinates and is written in the second pass of the black-and-white mode.
#include <cmath>
#include <cstdio>
#include <new>
#include <vector>

#include "commands/stroke/StrokeCommands.h"
#include "commands/stroke/StrokeOutline.h"
#include "lib/EngineError.h"
#include "lib/EngineLog.h"
#include "lib/Interpreter.h"

namespace dotra {

namespace {

// A position that reads as nan or inf, or lies beyond any page, would reach the PostScript as a word
// that no interpreter takes: such a payload is as malformed as one that does not read. A force of nan,
// inf or beyond 10^15 is no number either, as for every number of the input.
bool positions_are_numbers(const std::vector<StrokeSample>& samples) {
    for (const StrokeSample& s : samples)
        if (!(std::fabs(s.x) <= kLargestInputNumber && std::fabs(s.y) <= kLargestInputNumber &&
              std::fabs(s.force) <= kLargestInputNumber))
            return false;
    return true;
}

void stroke_start(Run& run, AttributeSet& own) {
    const char* coords = own_text(own, "coords");
    if (!coords) {
        run.messages->warn("Warning: Stroke without payload\n");
        return;
    }
    StrokeWidth width;
    width.forceconst = read_length(run, inherited_text(run, "forceconst"), width.forceconst);
    width.useforce = inherited_integer(run, "useforce", 1) != 0;
    width.roundend = inherited_integer(run, "roundend", 1) != 0;
    PsText postscript;
    std::size_t count = 0;
    try {
        const auto samples = parse_stroke_payload(coords, default_unit_factor(run));
        if (!samples || !positions_are_numbers(*samples)) engine_abort(kErrStrokePayload, "");
        count = samples->size();
        write_stroke(postscript, *samples, width);
    } catch (const std::bad_alloc&) {
        engine_abort(kErrMemory, "Error: Stroke too large for memory");
    }
    engine_log(run, "- Drawing stroke with %d coordinates, thickness %.3lf\n", static_cast<int>(count),
               width.forceconst);
    run.sink->write_text(postscript.view());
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
