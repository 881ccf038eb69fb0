// The rows of the page dot buffer as strings shown in the dot font.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "commands/pattern/PageDotBuffer.h"
#include "commands/pattern/PageImage.h"
#include "lib/OutputSink.h"

namespace dotra {

// Character of glyph g of the multi-dot font: the 239 byte values usable in a PostScript string without
// escaping (14..39, 42..91, 93..255), in increasing order.
unsigned char multi_dot_character(int glyph);

// Renderer 1: one character per grid point, trailing blanks cut, empty rows collapsed into "N el".
void write_one_dot_rows(OutputSink& sink, const PageDotBuffer& buffer);

// Renderers 2 (three_dots false) and 3: two or three dots per character, logarithmic runs of blanks and
// of undisplaced dots.
void write_multi_dot_rows(OutputSink& sink, const PageDotBuffer& buffer, bool three_dots);

// Renderer 5: every grid point of every row; a dot becomes big (its letter minus 32) where the page image
// is dark, by the 2 x 2 dither threshold, unless it points at a neighbour that points back at it.
void write_big_small_rows(OutputSink& sink, const PageDotBuffer& buffer, PageImage& image);

// The same, building the page text in scratch, whose capacity is kept from page to page.
void write_one_dot_rows(OutputSink& sink, const PageDotBuffer& buffer, std::string& scratch);
void write_multi_dot_rows(OutputSink& sink, const PageDotBuffer& buffer, bool three_dots,
                          std::string& scratch);
void write_big_small_rows(OutputSink& sink, const PageDotBuffer& buffer, PageImage& image,
                          std::string& scratch);

// The rows as one-dot letters, each that is shown handed to show(row index from the top, text): with an
// image, every row with its big dots (renderer 5); without, the rows of renderers 1 to 3, trailing
// blanks cut and empty rows left out.
void for_each_shown_row(const PageDotBuffer& buffer, PageImage* image,
                        const std::function<void(int row, std::string_view text)>& show);

// The text of one row in the glyphs of renderer 2 (three_dots false) or 3, for tests: with
// vector_blocks, through the fastest block encoders this processor has, else through the plain ones.
std::string multi_dot_row_text(std::string_view row, bool three_dots, bool vector_blocks);

// The same decision for one grid point, for tests: pixel p at row j, column k.
bool is_big_dot(const PageDotBuffer& buffer, int j, int k, int pixel);

}  // namespace dotra
