// The structure family: dotra, postscript, setbase, table, tr, td.
#pragma once

#include <span>

#include "lib/CommandTable.h"

namespace dotra {

std::span<const CommandEntry> structure_commands();
const CommandFamily& structure_family();

}  // namespace dotra
