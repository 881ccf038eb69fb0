// What a run tells an outside recorder about the pages it writes (the address ledger, for one): per
// page its document, address and pattern areas. The engine only calls the interface; the program that
// composes the run supplies the recorder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dotra {

// One pattern area as it was placed: its kind (the element: drawingarea, pidget, pidgetgroup,
// settingpidget, colorpidget, linepidget, pattern), its name, the pattern rectangle that was filled
// (top-left point and size in dots) and where that top-left dot lies on the page (millimetres from the
// page's top-left corner, y downward).
struct RecordedArea {
    std::string kind = {};
    std::string name = {};
    std::int64_t x = 0, y = 0, width = 0, height = 0;
    double left_mm = 0, top_mm = 0;
};

// A finished page.
struct RecordedPage {
    std::string title = {};    // the page's `title`
    std::string file = {};     // the output the page was written to
    std::string address = {};  // the page's `pageaddr` (empty: none), in the form the pen reads it
    int number = 0;            // page number in the document, from 1
    double width_mm = 0, height_mm = 0;
    // The page that the address names, when its segment has a template: its top-left pattern point,
    // its size in dots, and the offset of its continuous window.
    bool placed = false;
    std::int64_t x = 0, y = 0;
    int width = 0, height = 0, window_left = 0, window_top = 0;
    std::vector<RecordedArea> areas = {};
};

class PageRecorder {
  public:
    virtual ~PageRecorder() = default;

    // What the recorder has to say about a page that has ended: warnings to show, or a refusal that
    // fails the run (engine error 23).
    struct Verdict {
        std::vector<std::string> warnings;
        std::string refusal;
    };
    virtual Verdict page_finished(const RecordedPage& page) = 0;
    // The document has been written completely: the pages become part of the record. A failure (an
    // exception) fails the run.
    virtual void document_finished() = 0;
    // The run failed: nothing of it is recorded.
    virtual void document_abandoned() noexcept = 0;
};

}  // namespace dotra
