// PDF and PostScript pages through Ghostscript. When the page count is known (a PDF's, or a PostScript
// file's %%Pages comment), a few Ghostscript runs share the pages, taking every R-th page each, and
// their pipes are read in turn, so the pages come in document order; else one run renders them all.
// Each run's pipe is read on a thread of its own that holds at most two pages (as grey, some 35 MB for
// an A4 page at 600 dpi): memory holds 2 R pages whatever the length of the document, besides those
// given out. The pages are rendered in CMYK and read by their black plate, which is what a pen's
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

// The number of pages in ranges that do not overlap.
int pages_in(const PageRanges& ranges);

// Pages of the document at dpi, only those of pages when it is not empty (the others are not
// rendered; each page gives its number); nothing (and error set) when Ghostscript cannot be started.
// The runs end (killed when still running) when the source is destroyed; each is stopped at the time
// limit of rendering the whole document, or when the run is cancelled.
std::unique_ptr<PageSource> open_document(const std::string& path, FileKind kind, double dpi, bool antialias,
                                          const PageRanges& pages, std::string& error);

}  // namespace dotra::verify
