// The stroke family: pen strokes.
#pragma once

#include "lib/CommandTable.h"

namespace dotra {

const CommandFamily& stroke_family();

}  // namespace dotra
