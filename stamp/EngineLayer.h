// The pattern layer of a stamped document, made by the engine: one engine page per input page, of the
// page's shown size and with its page address, carrying drawing areas over the page's pattern areas and
// whatever the pages of an overlay document add (pidgets, toolbars, setting pidgets, dotcode strips).
// The engine's direct PDF writer turns it into a PDF of the same pages.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "pattern/PageAddress.h"
#include "stamp/StampPdf.h"

namespace dotra {
class PageRecorder;
class TemplateDictionary;
}  // namespace dotra

namespace dotra::stamp {

constexpr double kGridMm = 0.3;
constexpr double kGridPoints = 0.8503937007874016;

// A rectangle in millimetres from the top left corner of the page as shown.
struct MmRect {
    double x = 0, y = 0, w = 0, h = 0;
};

// A pattern area in dots of the page's grid: columns x .. x + w - 1, rows y .. y + h - 1, row 0 at the top.
struct DotArea {
    int x = 0, y = 0, w = 0, h = 0;
    MmRect mm() const { return {x * kGridMm, y * kGridMm, w * kGridMm, h * kGridMm}; }
};

// The grid of an engine page of that size in points: columns and rows of dots.
int grid_dots(double points);

// The pattern areas of a page at address: the given rectangles, or without any the continuous window of
// the address's template scaled to the page (the whole template page when it has no window), never more
// dots than the window holds. Clipped to the page; empty areas are left out.
std::vector<DotArea> pattern_areas(const TemplateDictionary& templates, const PageAddress& address,
                                   const InputPage& page, const std::vector<MmRect>& given);

// An engine document whose pages add to the stamped pages: the attributes of its root element and, per
// page, the attributes and the XML inside it as written.
struct Overlay {
    std::vector<std::pair<std::string, std::string>> attributes;
    struct Page {
        std::vector<std::pair<std::string, std::string>> attributes;
        std::string inner;
    };
    std::vector<Page> pages;
};

// Nothing and error set when the file cannot be read, is not well-formed, is not UTF-8, is no engine
// document or has no page.
std::optional<Overlay> read_overlay(const std::string& path, std::string& error);

struct LayerPage {
    PageAddress address;
    InputPage page;
    std::vector<DotArea> areas;
};

// The engine document of the layer. The overlay's page i goes onto page i, its last page onto the rest.
std::string engine_document(const std::vector<LayerPage>& pages, const Overlay* overlay);

// Runs the engine in this process on document (a file), writing pdf; the engine's own switches follow.
// Its temporary files go to temp_dir (the caller's private directory, removed by the caller whatever
// the outcome), never to the current directory. recorder (null: none) is told about the pages it
// writes. With update (null: none), pdf is not made: the pattern pages are appended to update's PDF.
// The engine's error text when it fails, else empty.
std::string run_engine(const std::string& home, const std::string& temp_dir, const std::string& document,
                       const std::string& pdf, const std::vector<std::string>& switches,
                       PageRecorder* recorder = nullptr, PdfUpdateTarget* update = nullptr);

}  // namespace dotra::stamp
