// The open page of a run and the placement of pattern areas on it, for every command family that puts
// pattern on a page (pattern, drawing areas, pidgets).
#pragma once

#include "commands/pattern/PageDotBuffer.h"
#include "commands/pattern/PageOutput.h"
#include "lib/Run.h"

namespace dotra {

// The page between its start and end, kept in Run::page.
struct PageState : RunPart {
    PageDotBuffer buffer;
    PageFrame frame;
    int number = 0;
    bool crop = false;  // crop marks on and no background image
    int nested = 0;     // <page> elements ignored inside this one
};

// The open page, or null.
PageState* open_page(Run& run);

// Places a pattern area on the open page: lower-left corner (pagex, pagey) in points, pattern offsets in
// segment patseg, size in grid steps, section pair patsec. Crop-mark bleed, clipping to the page and the
// null-pattern border as the page demands; generator errors leave the area blank. With no page open,
// writes a warning and does nothing.
void place_pattern_area(Run& run, double pagex, double pagey, long long patx, long long paty, long long width,
                        long long height, int patsec, int patseg, bool overwrite);

}  // namespace dotra
