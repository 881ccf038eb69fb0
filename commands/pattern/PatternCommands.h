// The pattern family: page, pattern, drawingarea, clearpattern, disablepattern.
#pragma once

#include <span>

#include "lib/CommandTable.h"

namespace dotra {

std::span<const CommandEntry> pattern_commands();
const CommandFamily& pattern_family();

}  // namespace dotra
