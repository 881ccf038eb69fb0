// Page ranges of a finished PostScript document as documents of their own, so that each Ghostscript
// process interprets only its own pages. Ghostscript reads a whole PostScript file even with
// -dFirstPage/-dLastPage; a range file holds the prolog, the range's pages and the trailer.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lib/output/DirectPdf.h"

namespace dotra {

// Byte offsets of a document's parts: where each "%%Page:" line starts, and where the trailer starts.
struct PostScriptLayout {
    std::vector<std::size_t> pages;
    std::size_t trailer = 0;
    std::size_t size = 0;
};

// The layout of a document whose pages stand alone: nothing when the document declares another page
// order (forms shared between pages), has no trailer, or does not have expected_pages pages.
std::optional<PostScriptLayout> page_layout(const std::string& text, int expected_pages);

// Writes one file per range (1-based first and last page) next to near, each the prolog, the range's
// pages and the trailer. Nothing when the document's pages do not stand alone or it cannot be read;
// engine error 5 when a range file cannot be written.
std::optional<std::vector<ScratchFile>> split_postscript(const std::string& postscript, int pages,
                                                         const std::vector<std::pair<int, int>>& ranges,
                                                         const std::string& near);

}  // namespace dotra
