// The dots of a page as a PDF content stream, for the direct PDF writer: the same geometry, label and
// glyphs as the PostScript page end, drawn in the spot colour with overprint.
#pragma once

#include "commands/pattern/PageDotBuffer.h"
#include "commands/pattern/PageEnd.h"
#include "commands/pattern/PageImage.h"
#include "lib/output/PatternPdf.h"

namespace dotra {

// The page's pattern layer: content stream and font. image: the layout image for renderer 5, else null.
// A renderer without dots gives an empty content.
PdfPatternPage pdf_pattern_page(const PageDotBuffer& buffer, const PageEndInput& in, PageImage* image);

}  // namespace dotra
