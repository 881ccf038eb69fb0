// The Type 3 fonts whose glyphs are the dots, written into the page output at page end.
#pragma once

#include "commands/pattern/DotGeometry.h"
#include "lib/OutputSink.h"

namespace dotra {

// Renderer 1 (one dot per character r u l d .) and, with big_dots, renderer 5 (also R U L D and
// character 14 for big dots).
// With snapped (dots snapped to a printer's pixels, dpi > 0) the dots are squares of whole pixels
// instead of circles.
void write_one_dot_font(OutputSink& sink, bool big_dots, const DotGeometry* snapped = nullptr);

// Renderers 2 and 3: glyphs of one, two or three dots, runs of undisplaced dots and empty runs, each
// reached through the multi-dot character table.
void write_multi_dot_font(OutputSink& sink);

// Scale of the font space (one unit = one millimetre times dotscale) and the origin shift t.
void write_font_scale(OutputSink& sink, double dotscale, double origin_shift);

}  // namespace dotra
