// The state of one engine run: created at the start of dotra_main, dropped at its end. Handlers receive
// the run and read everything from it; nothing of a run survives into the next one.
#pragma once

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "lib/OutputSink.h"

namespace dotra {

constexpr double kEngineVersion = 1.67;
constexpr double kPointsPerMm = 2.834645669291339;  // points per millimetre

class AttributeSet;
class PageRecorder;
class ParameterStack;
class StringPool;
class TemplateDictionary;
class MessageSink;
struct EngineParts;
struct PdfUpdateTarget;

// Closes a C stream owned by a std::unique_ptr.
struct FileCloser {
    void operator()(std::FILE* file) const {
        if (file) std::fclose(file);
    }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// How the page end draws the dots (-d, and the passes of -pbw). Any other -d number is kept as given
// and fails at the first page end.
enum class Renderer : int {
    no_dots = 0,    // pages without dots (-d0, and the image-map run's default)
    one_dot = 1,    // one-dot font
    two_dot = 2,    // two-dot font
    three_dot = 3,  // three-dot font
    bw_layout = 4,  // -pbw first pass: the layout without dots, converted to page images afterwards
    bw_dots = 5,    // -pbw second pass: big and small dots by the layout images
};

inline bool writes_dots(Renderer r) { return r != Renderer::no_dots && r != Renderer::bw_layout; }
inline bool is_bw_layout_pass(Renderer r) { return r == Renderer::bw_layout; }
inline bool is_bw_dot_pass(Renderer r) { return r == Renderer::bw_dots; }
// The -d number of a renderer, for messages.
inline int renderer_number(Renderer r) { return static_cast<int>(r); }

// The kind of the prolog named by -p.
enum class PrologKind : int { standard = 0, k2cmy = 1, twocomp = 2, pdfx1a = 3, raw = 4, other = 6 };
inline int prolog_number(PrologKind kind) { return static_cast<int>(kind); }

// Switch settings of a run (capacities are applied as cuts where the switches are read).
struct RunSettings {
    std::string input_file;                        // -i
    std::string output_path = "out.ps";            // -o
    std::string image_map_file;                    // -x
    std::string image_dir;                         // -t
    std::string image_base_url = "file://";        // -u
    std::string image_device = "png16m";           // -e
    std::vector<double> image_resolutions{200.0};  // -r
    int antialias_bits = 4;
    std::string gs_options;                     // -g
    std::string prolog_name = "default";        // -p, -x
    int printer = -1;                           // -0 .. -9
    std::string conversion_query;               // -@
    Renderer dot_renderer = Renderer::one_dot;  // -d, -p, -x
    bool null_pattern = true;                   // -., -x
    bool bitmap_separation = true;              // -b
    bool ps_forms = false;                      // -f
    bool quiet = false;                         // -q
    bool verbose = false;                       // -!

    // Derived after the switches.
    PrologKind prolog_kind = PrologKind::standard;
    std::string prolog_file;      // "data/prolog/<name>.inc"
    std::string dotrahome;        // normalised, ends with '/'
    std::string postscript_path;  // where the PostScript is written (output path or temporary)
    std::string layout_dir;       // the black-and-white mode's layout images: "" (current
                                  // directory) or the run's own directory, ending with '/'
    int resolution = 2400;        // global integer `resolution`, read after the input
};

// One page of the run's page list (for output conversion and the image map).
struct PageListEntry {
    std::string name;           // up to 63 characters, empty when the page had none
    std::string address_label;  // up to 31 characters, initially "NA_<n>"
};

// What a page start reports to the document: its scaled size, crop offset, margin and centring offset.
struct PageExtent {
    double w = 0, h = 0;
    double ox = 0, oy = 0;
    double margin = 0, cx = 0, cy = 0;
};

// Document accumulators and run-wide page state shared by the document element, the page commands and
// the post-processing. All lengths in points. Families change it through its methods; the fields are
// read by the trailer and the post-processing.
struct DocumentState {
    double ox_min = 10000000, oy_min = 10000000;  // smallest crop offsets
    double ox_max = 0.000001, oy_max = 0.000001;  // largest crop offsets
    double w_max = 0, h_max = 0;                  // largest scaled page size
    double crop_bleed = 0;
    double margin = 0, cx = 0, cy = 0;  // last page: crop margin and centring offset
    int page_count = 0;
    std::string title = "unknown application";  // the pages' `title`
    std::vector<PageListEntry> pages;
    std::vector<PageExtent> extents;  // of each page in the list: its own size and offsets

    // Document start: the accumulators of the page sizes and crop offsets start again.
    void reset_extents();
    void set_crop_bleed(double points) { crop_bleed = points; }
    // Counts a new page; returns its number (1 for the first page of the run).
    int count_page() { return ++page_count; }
    // Adds a page to the page list and its extent to the accumulators; title is the page's `title`.
    void add_page(PageListEntry entry, const PageExtent& extent, const char* title);
    // Gives the last page of the list its address label (no page: nothing).
    void label_last_page(std::string label);
};

// What one input may cost at most; past a limit the run fails with a clear engine error instead of
// taking the machine's memory (docs/engine.md, "Limits"). The run's string pool has its own limit.
struct InputLimits {
    std::size_t max_depth = 10000;                        // open elements at once (engine error 6)
    std::size_t max_parser_bytes = std::size_t{1} << 30;  // the XML parser's own memory (engine error 3)
};

// How a run ended: its engine code (0: no error) and, after a failure, the error text ("<detail>\n
// <file>:<line>" for an engine abort), the detail alone and the reason (empty when none was given), each
// cut to 1023 characters.
struct RunResult {
    int code = 0;
    std::string text;
    std::string detail;
    std::string reason;
};

struct Run {
    RunSettings settings;
    InputLimits limits;
    DocumentState doc;
    std::unique_ptr<ParameterStack> params;  // exists from the end of the switches to the end of the input
    std::shared_ptr<TemplateDictionary> templates;  // loaded at run start
    const EngineParts* parts = nullptr;             // the families, handed over by the program layer
    std::unique_ptr<OutputSink> sink;
    int line = 0;  // input line of the element being handled

    std::unique_ptr<StringPool> pool;  // the run's string pool (attribute texts)
    double unit = kPointsPerMm;        // default unit factor: points per unitless number
    FilePtr input;                     // the XML input while it is open
    PageRecorder* recorder = nullptr;  // told about every finished page (null: nobody)
    MessageSink* messages;             // where the log and the warnings go (standard_messages())
    RunResult result;                  // filled when the run ends

    // A direct PDF output appended to another PDF as an update (null: a PDF of its own).
    PdfUpdateTarget* pdf_update = nullptr;

    Run();
    ~Run();
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    // Per-run state of a command family, one slot per type: created (value-initialised) on first use,
    // dropped at the end of the run or by drop_state. T is the family's own type, e.g. its open page.
    template <class T>
    T& state() {
        if (T* found = find_state<T>()) return *found;
        auto holder = std::make_unique<StateHolder<T>>();
        T& value = holder->value;
        states_.emplace_back(state_key<T>(), std::move(holder));
        return value;
    }
    // The slot of T, or null when it has not been created (or was dropped).
    template <class T>
    T* find_state() {
        for (auto& [key, slot] : states_)
            if (key == state_key<T>()) return &static_cast<StateHolder<T>&>(*slot).value;
        return nullptr;
    }
    // Drops the slot of T now; the next state<T>() creates a fresh one.
    template <class T>
    void drop_state() {
        states_.erase(std::remove_if(states_.begin(), states_.end(),
                                     [](const auto& entry) { return entry.first == state_key<T>(); }),
                      states_.end());
    }

  private:
    struct StateSlot {
        virtual ~StateSlot() = default;
    };
    template <class T>
    struct StateHolder final : StateSlot {
        T value{};
    };
    // One address per type, the same in every translation unit.
    template <class T>
    static const void* state_key() {
        static const char key = 0;
        return &key;
    }

    std::vector<std::pair<const void*, std::unique_ptr<StateSlot>>> states_;  // dropped first
};

}  // namespace dotra
