// The last stage of reading a page: dotcode strips. Areas that do not decode may be strips; the
// rectangle of their code dots goes to the strip reader, which accepts a message only when its checksum
// holds. Pieces of one strip (split where a column of windows does not read) lie next to each other:
// pieces that touch are read together.
#pragma once

#include <vector>

#include "pattern/read/AreaMap.h"

namespace dotra::read {

// The stage: the areas, those that are strips (or parts of one) with their reading.
std::vector<Area> read_strips(std::vector<Area> areas, const std::vector<char>& cells, int cols, int rows);

}  // namespace dotra::read
