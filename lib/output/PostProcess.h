// What happens after the PostScript of a run is written: PDF or PCL conversion, the layout images of the
// black-and-white first pass, page images with the image map.
#pragma once

#include "lib/Run.h"

namespace dotra {

// Runs the post-processing for the finished run (its sink is closed). Raises engine errors 5 and 13.
// With the run's files open, before the input is read: starts the Ghostscript probe and decides how a
// PDF is made (--pdfwriter).
void prepare_output(Run& run);

void post_process(Run& run);

}  // namespace dotra
