// The parse loop of the XML command interpreter: reads the input in blocks with expat and dispatches
// every element start and end to the handlers of the command tables.
#pragma once

#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "lib/CommandTable.h"

#include "lib/Run.h"

namespace dotra {

// Loads a code map file (path below the installation directory) of kind "JIS" or "SJIS" for the
// multilingual text commands. Without a loader the first use of an encoding in a run is only recorded.
using CodeMapLoader = void (*)(Run& run, const std::string& path, const char* kind);
void set_code_map_loader(CodeMapLoader loader);

// Reads input to its end. Raises engine errors 3 (no parser), 5 (read error) and 6 (malformed XML);
// errors raised by handlers end the parse at once and propagate.
void parse_input(Run& run, std::FILE* input);

// The same with the given command families (later tables replace earlier entries of the same name).
void parse_input(Run& run, std::FILE* input, const std::vector<std::span<const CommandEntry>>& families);

}  // namespace dotra
