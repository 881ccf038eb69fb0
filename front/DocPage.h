// One page of a document: its layout position is (0, 0), its pattern position the page's origin in the
// pattern plane, its size the page size. It owns its drawing areas and items.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "front/ApplicationInfo.h"
#include "front/DocAddress.h"
#include "front/DocItems.h"
#include "front/LayoutObject.h"

namespace talvo {

class DocPage : public LayoutObject, public LayoutParent {
  public:
    DocPage() = default;
    // A deep copy without parent: the copied drawing areas belong to the new page.
    DocPage(const DocPage& other);
    DocPage& operator=(const DocPage&) = delete;

    // Stores a copy of area unless it overlaps (in layout) a drawing area already on the page; returns
    // the stored copy or null. No message either way.
    DrawingArea* AddDrawingArea(const DrawingArea& area);
    // Append without checks and return the new count. A text item takes textColour.
    int AddText(const TextItem& item, const Colour& textColour);
    int AddImage(const ImageItem& item);
    int AddClearPattern(const ClearPatternArea& item);

    const std::vector<std::unique_ptr<DrawingArea>>& DrawingAreas() const { return drawingAreas_; }
    const std::vector<TextItem>& Texts() const { return texts_; }
    const std::vector<ImageItem>& Images() const { return images_; }
    const std::vector<ClearPatternArea>& ClearPatterns() const { return clearPatterns_; }

    ApplicationInfo& Info() { return info_; }
    const ApplicationInfo& Info() const { return info_; }

    PageAddress address;
    std::string background;  // background picture file, empty for none
    std::string printCode;   // the page label format, empty for none

  private:
    ApplicationInfo info_;
    std::vector<std::unique_ptr<DrawingArea>> drawingAreas_;
    std::vector<TextItem> texts_;
    std::vector<ImageItem> images_;
    std::vector<ClearPatternArea> clearPatterns_;
};

}  // namespace talvo
