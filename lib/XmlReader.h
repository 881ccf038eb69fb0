// The parse loop of the XML command interpreter: reads the input in blocks with expat and dispatches
// every element start and end to the handlers of the command tables.
#pragma once

#include <cstdio>
#include <initializer_list>
#include <span>

#include "lib/CommandTable.h"

#include "lib/Run.h"

namespace dotra {

// Reads input to its end with the run's families (run.parts; none when the run has no parts). Raises engine
// errors 3 (no parser), 5 (read error) and 6 (malformed XML); errors raised by handlers end the parse at once
// and propagate.
void parse_input(Run& run, std::FILE* input);

// The same with the given command families (later tables replace earlier entries of the same name;
// the watchers run in the order of the families).
void parse_input(Run& run, std::FILE* input, std::span<const CommandFamily> families);
inline void parse_input(Run& run, std::FILE* input, std::initializer_list<CommandFamily> families) {
    parse_input(run, input, std::span<const CommandFamily>(families.begin(), families.size()));
}

}  // namespace dotra
