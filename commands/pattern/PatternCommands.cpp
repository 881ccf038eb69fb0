// Placeholder until the page and pattern commands land.
#include "lib/CommandTable.h"

namespace dotra {

std::span<const CommandEntry> pattern_commands() { return {}; }

}  // namespace dotra
