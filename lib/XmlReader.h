// The parse loop of the XML command interpreter: reads the input in blocks with expat and dispatches
// every element start and end to the handlers of the command tables.
#pragma once

#include <cstdio>
#include <span>
#include <vector>

#include "lib/CommandTable.h"

#include "lib/Run.h"

namespace dotra {

// Reads input to its end. Raises engine errors 3 (no parser), 5 (read error) and 6 (malformed XML);
// errors raised by handlers end the parse at once and propagate.
void parse_input(Run& run, std::FILE* input);

// The same with the given command families (later tables replace earlier entries of the same name).
void parse_input(Run& run, std::FILE* input, const std::vector<std::span<const CommandEntry>>& families);

}  // namespace dotra
