/*
 * Turns handle calls with caller lengths into model objects in dots. A typical run creates a
 * document, loads and attaches a pattern space, adds pages, fills them and generates the output.
 * Each length is converted when its call is made, with the origin and unit in force at that
 * moment, so both must be set before the calls that depend on them. Placed items go through
 * page_rect, which also needs the height of the page they belong to.
 */
#include "front/TalvoApi.h"
#include "front/DocPage.h"
#include "front/PatternSpace.h"
#include "front/TalvoDoc.h"

#include "front/FrontLog.h"
#include "front/FrontSettings.h"
#include "front/SwitchString.h"
#include "front/Units.h"
#include "util/StringPackage.h"
#include "util/Utf16.h"

namespace talvo {

namespace {

// Origin and unit are shared by all documents in the process and have no lock; changing them
// leaves positions already converted as they are.
int g_origin = kOriginBottomLeft;
int g_unit = 1;  // dots

// Refuses a missing handle or string with the fixed Error message.
template <class... T>
bool present(const char* message, const T*... values) {
    // True only when every pointer is non-null. An empty string passes, so callers that must
    // refuse one wrap it in unless_empty first.
    if ((values && ...)) return true;
    log_error(message);
    return false;
}

const char* unless_empty(const char* text) { return text && *text ? text : nullptr; }

// The page height goes in because a top measured from the bottom edge can only be placed with it;
// the page must have its height in dots by now.
DotRect page_rect(const DocPage& page, float top, float left, float width, float height) {
    return to_dot_rect(top, left, width, height, page.height, g_origin, g_unit);
}

// Height of a converted top above the bottom of the page.
int32_t height_above_bottom(const DocPage& page, int32_t layoutTop) {
    // Subtracts in double, so the difference cannot overflow int32_t before saturate_int32 sees
    // it.
    return saturate_int32(static_cast<double>(page.height) - layoutTop);
}

// A picture or clear-pattern rectangle at a converted rectangle: its layout place, and its position as
// the height of its top above the bottom of the page.
template <typename Item>
Item placed_item(const DocPage& page, const DotRect& r) {
    Item item;
    item.layoutTop = r.top;
    item.layoutLeft = r.left;
    // This is the height of the top edge, not of the bottom one: on a page 3000 high, a rectangle
    // with top 500 and height 200 gets y = 2500.
    item.y = height_above_bottom(page, r.top);
    item.x = r.left;
    item.width = r.width;
    item.height = r.height;
    return item;
}

int set_info(ApplicationInfo& info, const char* name, const char16_t* value) {
    if (!present("Application info name or value is not set.", name, value)) return -1;
    return info.Set(name, value);
}

}  // namespace

TalvoDoc* TalvoDoc_Create() {
    // The document is created whether or not the log could be started.
    log_trace(start_logging() ? "LOG STARTED" : "LOG NOT STARTED");
    return new TalvoDoc();
}

int TalvoDoc_SetApplicationInfo(TalvoDoc* doc, const char* name, const char16_t* value) {
    if (!present("TalvoDoc is not set.", doc)) return -1;
    return set_info(doc->Info(), name, value);
}

PatternSpace* PatternSpace_Load(const char* path) {
    if (!present("Path of the pattern space file is not set.", path)) return nullptr;
    auto space = std::make_unique<PatternSpace>();
    // The unique_ptr frees the half-read space when parsing fails or throws; only a fully parsed
    // one is released to the caller.
    if (space->ParseFile(path) < 0) return nullptr;
    return space.release();
}

int TalvoDoc_SetPatternSpace(TalvoDoc* doc, PatternSpace* space) {
    if (!present("TalvoDoc or PatternSpace is not set.", doc, space)) return -1;
    // Stores the bare pointer, so the space has to outlive every use the document makes of it.
    doc->SetPatternSpace(space);
    return 1;
}

int TalvoDoc_SetDotraSwitches(TalvoDoc* doc, const char* switches) {
    if (!present("TalvoDoc or dotraSwitches is not set.", doc, switches)) return -1;
    // Replaces the earlier list instead of adding to it, so an empty string clears the switches.
    doc->Switches() = tokenize_switches(switches);
    return 1;
}

void SetCoordinateOrigin(int code) { g_origin = code; }
void SetLengthUnit(int code) { g_unit = code; }
int CoordinateOrigin() { return g_origin; }
int LengthUnit() { return g_unit; }

int PatternSpace_GetWindowWidth(const PatternSpace* space) {
    if (!present("PatternSpace is not set.", space)) return -1;
    return space->WindowWidth();
}

int PatternSpace_GetWindowHeight(const PatternSpace* space) {
    if (!present("PatternSpace is not set.", space)) return -1;
    return space->WindowHeight();
}

DocPage* TalvoDoc_AddPage(TalvoDoc* doc, const char* pageAddress, const char* name, float width,
                          float height) {
    if (!present("TalvoDoc or pageAddress is not set.", doc, pageAddress)) return nullptr;
    const PatternSpace* space = doc->GetPatternSpace();
    // Checked here as well as in TalvoDoc::AddPage, because the window is read below before that
    // method is reached.
    if (!space) {
        log_warning(StringPackage::format("No pattern space is attached to the document. Page %s is refused.",
                                          pageAddress));
        return nullptr;
    }
    DocPage page;
    // Without a name the page is called by its address.
    page.name = utf8_to_utf16(name ? name : pageAddress);
    page.address = PageAddress::Parse(pageAddress);
    // The page begins at the window's corner of the pattern plane. Page_AddDrawingArea later adds
    // its layout offsets to this position.
    page.patternTop = space->ContinuousWindow().patternTop;
    page.patternLeft = space->ContinuousWindow().patternLeft;
    page.width = to_dots(width, g_unit);
    page.height = to_dots(height, g_unit);
    log_info(StringPackage::format("Creating page \"%s\". Layout=%d,%d Pattern=%d,%d  (%d,%d)", pageAddress,
                                   page.layoutTop, page.layoutLeft, page.patternTop, page.patternLeft,
                                   page.width, page.height));
    // The document stores a copy, so the handle returned is that copy and not the local page.
    return doc->AddPage(page);
}

int Page_SetApplicationInfo(DocPage* page, const char* name, const char16_t* value) {
    if (!present("Page is not set.", page)) return -1;
    return set_info(page->Info(), name, value);
}

int Page_AddText(DocPage* page, float top, float left, float angle, const char* text, const char* size,
                 const char* font) {
    if (!present("Page is not set.", page)) return -1;
    if (!present("Text, size or font is not set.", text, size, font)) return -1;
    // Text has an anchor point and no extent, hence the zero width and height.
    const DotRect r = page_rect(*page, top, left, 0, 0);
    TextItem item;
    item.layoutTop = r.top;
    item.layoutLeft = r.left;
    item.y = height_above_bottom(*page, r.top);
    item.x = r.left;
    item.angle = angle;
    item.text = utf8_to_utf16(text);
    item.size = size;
    item.font = font;
    // A page whose parent is missing or is not a TalvoDoc gives null here, and the text then takes
    // a default Colour.
    const auto* doc = dynamic_cast<const TalvoDoc*>(page->GetParent());
    return page->AddText(item, doc ? doc->TextColour() : Colour{});
}

int Page_SetPaperPrintCode(DocPage* page, const char* code) {
    if (!present("Page or paper print code is not set.", page, code)) return -1;
    page->printCode = code;
    return 1;
}

int Page_AddImage(DocPage* page, const char* imagefile, float top, float left, float width, float height,
                  float angle) {
    // An empty file name names no picture; the engine could only fail on it.
    if (!present("Page or imagefile is not set.", page, unless_empty(imagefile))) return -1;
    ImageItem item = placed_item<ImageItem>(*page, page_rect(*page, top, left, width, height));
    item.file = imagefile;
    item.angle = angle;
    return page->AddImage(item);
}

int Page_SetPaperLayoutFile(DocPage* page, const char* paperlayoutfile) {
    if (!present("Page or paperlayoutfile is not set.", page, paperlayoutfile)) return -1;
    // One value per page: a later call replaces the earlier file.
    page->background = paperlayoutfile;
    return 1;
}

DrawingArea* Page_AddDrawingArea(DocPage* page, const char* name, float top, float left, float width,
                                 float height) {
    if (!present("Page or name is not set.", page, name)) return nullptr;
    const DotRect r = page_rect(*page, top, left, width, height);
    // The pattern position is the page's pattern corner plus the layout offset: patternTop 1000
    // and a converted top of 250 give 1250, while the layout top stays 250. The sum is made in
    // double so that it cannot overflow before it is saturated.
    DrawingArea area(saturate_int32(static_cast<double>(page->patternTop) + r.top),
                     saturate_int32(static_cast<double>(page->patternLeft) + r.left), r.width, r.height,
                     r.top, r.left, utf8_to_utf16(name));
    log_trace(StringPackage::format("Creating drawingarea \"%s\". Layout=%d,%d Pattern=%d,%d  (%d,%d)", name,
                                    area.layoutTop, area.layoutLeft, area.patternTop, area.patternLeft,
                                    area.width, area.height));
    return page->AddDrawingArea(area);
}

int Page_AddClearPattern(DocPage* page, float top, float left, float width, float height) {
    if (!present("Page is not set.", page)) return -1;
    return page->AddClearPattern(
        placed_item<ClearPatternArea>(*page, page_rect(*page, top, left, width, height)));
}

int TalvoDoc_GeneratePatternFile(TalvoDoc* doc, const char* outputFile) {
    // An empty name would leave "-o" without its value and make the engine take the next switch as the
    // output path.
    if (!present("TalvoDoc or outputFile is not set.", doc, unless_empty(outputFile))) return -1;
    return doc->GeneratePatternFile(outputFile);
}

void PatternSpace_Delete(PatternSpace* space) {
    if (!present("PatternSpace is not set.", space)) return;
    // A document that had this space attached still holds the pointer. It must get another space
    // or be deleted before anything reads the space through it.
    delete space;
}

void TalvoDoc_Delete(TalvoDoc* doc) {
    if (!present("TalvoDoc is not set.", doc)) return;
    // The pages go with the document, so page handles taken from it are invalid from here on.
    delete doc;
}

}  // namespace talvo
