// The input document's pages as libqpdf reads them, and the pattern layer put on them. Everything of the
// input stays as it is (content streams, fonts, images, annotations and links, outlines, metadata, page
// boxes and rotation); each page only gains one form with its pattern layer, drawn above its content
// (or beneath it), and with crop marks a media box large enough for them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "lib/output/PdfBoxes.h"

namespace dotra::stamp {

struct InputPage {
    PdfRect trim;    // the finished page (trim box, else crop box, else media box), in the page's own space
    int rotate = 0;  // 0, 90, 180 or 270 (clockwise, as shown)
    // The page as it is shown and printed, in points: the trim box turned by the rotation.
    double width() const;
    double height() const;
};

// The pages of a PDF file; nothing and error set when the file cannot be read, is damaged (libqpdf
// had to repair it), is encrypted or has no pages.
std::optional<std::vector<InputPage>> read_input_pages(const std::string& path, std::string& error);

// The title in the document information of a PDF file (empty when it has none or cannot be read).
std::string document_title(const std::string& path);

// Writes output: input with page i carrying page i of pattern, whose trim box is laid on the page's trim
// box as the page is shown. Above the content unless under. Returns an error text, empty on success.
std::string compose_pattern(const std::string& input, const std::string& pattern, bool under,
                            const std::string& output);

}  // namespace dotra::stamp
