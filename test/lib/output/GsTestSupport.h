// Helpers for tests that run the real Ghostscript: a two-page A4 PostScript fixture and readers for the
// sizes of the images Ghostscript writes.
#pragma once

#include <string>
#include <vector>

namespace dotra::test {

constexpr double kA4WidthPoints = 595.2755905511812, kA4HeightPoints = 841.8897637795276;

// A two-page A4 document: a black square on page 1, a grey one on page 2.
std::string two_page_postscript();

struct ImageSize {
    int width = -1, height = -1;
};

// Width and height from a PNG header or a binary PGM/PPM header; -1 when the file is not one.
ImageSize png_size(const std::string& path);
ImageSize pnm_size(const std::string& path);

// Renders a PDF or PostScript file to <dir>/page<n>.pgm at dpi and returns the page images' sizes.
std::vector<ImageSize> render_pages(const std::string& input, const std::string& dir, int dpi);

}  // namespace dotra::test
