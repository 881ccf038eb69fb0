// PDF and PostScript pages through Ghostscript: one Ghostscript run renders the pages in order into a
// pipe, and the verifier reads them one at a time, so memory holds one page whatever the length of the
// document. The pages are rendered in CMYK and read by their black plate, which is what a pen's
// infrared camera sees.
#pragma once

#include <memory>
#include <string>

#include "verify/ImageFiles.h"

namespace dotra::verify {

// The Ghostscript program ("gs", or the environment variable DOTRA_VERIFY_GS).
std::string ghostscript_program();

// Pages of the document at dpi; nothing (and error set) when Ghostscript cannot be started.
std::unique_ptr<PageSource> open_document(const std::string& path, FileKind kind, double dpi, bool antialias,
                                          std::string& error);

}  // namespace dotra::verify
