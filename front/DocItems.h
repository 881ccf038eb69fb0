// What a page carries besides its drawing areas: text labels, pictures and rectangles without pattern.
// Their y is measured upward from the bottom of the page, in dots.
#pragma once

#include <cstdint>
#include <string>

#include "front/LayoutObject.h"

namespace talvo {

struct Colour {
    float r = 0, g = 0, b = 0;
};

// A rectangle of the page that carries pattern; layout and pattern positions and size in dots.
class DrawingArea : public LayoutObject {
  public:
    using LayoutObject::LayoutObject;
};

class TextItem : public LayoutObject {
  public:
    int32_t y = 0;  // height of the text position above the bottom of the page
    int32_t x = 0;
    float angle = 0;  // degrees
    std::u16string text;
    std::string size;  // passed through unchanged
    std::string font;
    std::string fontEncoding = "Unicode";
    Colour colour;
};

class ImageItem : public LayoutObject {
  public:
    int32_t y = 0;  // height of the given top coordinate above the bottom of the page
    int32_t x = 0;
    // width and height (of the base) 0: not given
    std::string file;
    float angle = 0;
};

class ClearPatternArea : public LayoutObject {
  public:
    int32_t y = 0;  // height of the top edge above the bottom of the page
    int32_t x = 0;
};

}  // namespace talvo
