// Element handlers are registered per command family: each family publishes one table of
// element name -> start and end handler, and the interpreter registers them all at the start of a parse.
#pragma once

#include <span>

#include "lib/Interpreter.h"

namespace dotra {

struct CommandEntry {
    const char* name;
    StartHandler start;  // may be null
    EndHandler end;      // may be null
};

std::span<const CommandEntry> structure_commands();  // commands/structure: dotra, postscript, setbase, table, tr, td
std::span<const CommandEntry> pattern_commands();    // commands/pattern: page, pattern, drawingarea, clearpattern, disablepattern

}  // namespace dotra
