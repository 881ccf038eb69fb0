// The composition root of the engine: the element families in registration order and the run-wide
// hooks that load and answer from the template dictionary.
#pragma once

#include <span>

#include "lib/CommandTable.h"

namespace dotra {

// The engine's families in registration order (a later table replaces earlier entries of the same name).
std::span<const CommandFamily> engine_families();
// The families and the hooks, as the program layer hands them to a run.
const EngineParts& engine_parts();

}  // namespace dotra
