// Page-level work on PDF files, with libqpdf: the page content that Ghostscript made put under the
// directly written pattern layer, and every page given its own boxes.
#pragma once

#include <string>
#include <vector>

#include "lib/output/PatternPdf.h"
#include "lib/output/PdfBoxes.h"

namespace dotra {

// A file of consecutive content pages and the document pages (1-based) they belong to, in order.
struct ContentPart {
    std::string path;
    std::vector<int> pages;
};

// Writes the content of the parts' pages into the pattern layer as it is written: the k-th page of
// the parts, in order, becomes the form XObject numbered forms[k], which its pattern page reserved
// (PdfPatternPage::content_under), together with everything the form uses, copied object by object. Only
// one part's objects are held at a time, and each copied object is written at once. Returns an error
// text, empty on success.
std::string write_content_forms(PatternPdfWriter& writer, const std::vector<ContentPart>& parts,
                                const std::vector<int>& forms);

// Writes output: input with page i given boxes[i] (media, trim and bleed box). Returns an error text,
// empty on success. Fewer boxes than pages leaves the remaining pages as they are.
std::string set_page_boxes(const std::string& input, const std::vector<PageBoxes>& boxes,
                           const std::string& output);

// The media, trim and bleed box of every page (a missing trim or bleed box is the media box); nothing
// when the file cannot be read as a PDF.
std::vector<PageBoxes> read_page_boxes(const std::string& path);

// The number of pages of a PDF file, or -1 when it cannot be read as one.
int pdf_page_count(const std::string& path);

}  // namespace dotra
