// The page graphics family: setcolor, circle, box, pidgetbox and text.
#pragma once

#include "lib/CommandTable.h"

namespace dotra {

const CommandFamily& graphics_family();

}  // namespace dotra
