// The colour separation of the bitmaps in an EPS page body: copies the body to the output up to the
// line holding "showpage", rewriting image headers, image data and RGB palettes by the ink rule.
// Streams: one row of pixels per image (and twocomp's two error rows), never a whole image.
#pragma once

#include <cstdio>
#include <string>

#include "lib/OutputSink.h"
#include "mixed/bitmapseparation/PixelRules.h"

namespace dotra {

struct Run;

struct SeparationResult {
    bool ok = true;
    std::string error;  // the detail text of an ASCII85 error ("Error: < Inside Ascii85", ...)
};

enum class SeparationPass {
    write,  // converts and writes, with the log lines and warnings
    check,  // reads everything and writes nothing: finds the ASCII85 errors before a byte is written
};

// Reads `file` from its current position (just after the page-body marker line) to the line holding
// "showpage" (the text before it is written, without a line feed) or to the end of the file. The log
// lines and warnings go to the run log (without one: no log, warnings on the standard sink).
SeparationResult separate_bitmaps(std::FILE* file, OutputSink& sink, InkRule rule,
                                  SeparationPass pass = SeparationPass::write, Run* log = nullptr);

}  // namespace dotra
