// The command tables of the page graphics families.
#pragma once

#include <span>

#include "lib/CommandTable.h"

namespace dotra {

std::span<const CommandEntry>
graphics_commands();                              // commands/graphics: setcolor, circle, box, pidgetbox, text
std::span<const CommandEntry> stroke_commands();  // commands/stroke: stroke

}  // namespace dotra
