/*
 * Copies pages and adds content to them. Drawing areas live on the heap and point back to their
 * page, so adding or copying one must also set its parent; texts, images and clear areas are plain
 * values in vectors.
 */
#include "front/DocPage.h"

namespace talvo {

DocPage::DocPage(const DocPage& other)
    : LayoutObject(other),
      LayoutParent(),
      address(other.address),
      background(other.background),
      printCode(other.printCode),
      info_(other.info_),
      texts_(other.texts_),
      images_(other.images_),
      clearPatterns_(other.clearPatterns_) {
    for (const auto& area : other.drawingAreas_) {
        // Copying the pointers is impossible and the old parent would be wrong, so each area is
        // cloned and attached to this page.
        drawingAreas_.push_back(std::make_unique<DrawingArea>(*area));
        drawingAreas_.back()->SetParent(this);
    }
}

DrawingArea* DocPage::AddDrawingArea(const DrawingArea& area) {
    for (const auto& existing : drawingAreas_)
        if (existing->IntersectsInLayout(area)) return nullptr;
    drawingAreas_.push_back(std::make_unique<DrawingArea>(area));
    drawingAreas_.back()->SetParent(this);
    // The pointer stays valid when the vector grows, because just the owning pointers move.
    return drawingAreas_.back().get();
}

int DocPage::AddText(const TextItem& item, const Colour& textColour) {
    texts_.push_back(item);
    texts_.back().colour = textColour;
    return static_cast<int>(texts_.size());
}

int DocPage::AddImage(const ImageItem& item) {
    images_.push_back(item);
    return static_cast<int>(images_.size());
}

int DocPage::AddClearPattern(const ClearPatternArea& item) {
    clearPatterns_.push_back(item);
    return static_cast<int>(clearPatterns_.size());
}

}  // namespace talvo
