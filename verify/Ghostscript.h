// PDF and PostScript pages through Ghostscript: one Ghostscript run renders the pages in order into a
// pipe, and the verifier reads them one at a time, so memory holds one page whatever the length of the
// document. The pages are rendered in CMYK and read by their black plate, which is what a pen's
// infrared camera sees.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "verify/ImageFiles.h"

namespace dotra::verify {

// The Ghostscript program ("gs", or the environment variable DOTRA_VERIFY_GS).
std::string ghostscript_program();

// Ranges of page numbers (from 1, first to last, both included); empty for all.
using PageRanges = std::vector<std::pair<int, int>>;

// The ranges in order, overlapping and adjacent ones merged, and none past the last page when it is known.
PageRanges normal_page_ranges(PageRanges ranges, std::optional<int> last_page);

// Pages of the document at dpi, only those of pages when it is not empty (the others are not
// rendered; each page gives its number); nothing (and error set) when Ghostscript cannot be started.
std::unique_ptr<PageSource> open_document(const std::string& path, FileKind kind, double dpi, bool antialias,
                                          const PageRanges& pages, std::string& error);

}  // namespace dotra::verify
