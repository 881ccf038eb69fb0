// The state of one engine run: created at the start of dotra_main, dropped at its end. Handlers receive
// the run and read everything from it; nothing of a run survives into the next one.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "lib/OutputSink.h"

namespace dotra {

constexpr double kEngineVersion = 1.67;
constexpr double kGridStep = 0.8503937007874016;     // points per grid step (0.3 mm)
constexpr double kPointsPerMm = 2.834645669291339;   // points per millimetre
constexpr double kDotEpsilon = 0.000001;             // added before truncating points to grid steps

// points -> whole grid steps, truncated toward zero.
inline int to_grid_steps(double points) { return static_cast<int>(points / kGridStep + kDotEpsilon); }

class AttributeSet;
class ParameterStack;
class StringPool;
class TemplateDictionary;

// Closes a C stream owned by a std::unique_ptr.
struct FileCloser {
    void operator()(std::FILE* file) const {
        if (file) std::fclose(file);
    }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Switch settings of a run (capacities are applied as cuts where the switches are read).
struct RunSettings {
    std::string input_file;                 // -i
    std::string output_path = "out.ps";     // -o
    std::string image_map_file;             // -x
    std::string image_dir;                  // -t
    std::string image_base_url = "file://"; // -u
    std::string image_device = "png16m";    // -e
    std::vector<double> image_resolutions{200.0};  // -r
    int antialias_bits = 4;
    std::string gs_options;                 // -g
    std::string prolog_name = "default";    // -p, -x
    int printer = -1;                       // -0 .. -9
    std::string conversion_query;           // -@
    int dot_renderer = 1;                   // -d, -p, -x
    bool null_pattern = true;               // -., -x
    bool bitmap_separation = true;          // -b
    bool ps_forms = false;                  // -f
    bool quiet = false;                     // -q
    bool verbose = false;                   // -!

    // Derived after the switches.
    int prolog_kind = 0;                    // default 0, k2cmy 1, twocomp 2, pdfx1a 3, raw 4, other 6
    std::string prolog_file;                // "data/prolog/<name>.inc"
    std::string dotrahome;                  // normalised, ends with '/'
    std::string postscript_path;            // where the PostScript is written (output path or temporary)
    int resolution = 2400;                  // global integer `resolution`, read after the input
};

// One page of the run's page list (for output conversion and the image map).
struct PageListEntry {
    std::string name;           // up to 63 characters, empty when the page had none
    std::string address_label;  // up to 31 characters, initially "NA_<n>"
};

// Document accumulators and run-wide page state shared by the document element, the page commands and
// the post-processing. All lengths in points.
struct DocumentState {
    double ox_min = 10000000, oy_min = 10000000;   // smallest crop offsets
    double ox_max = 0.000001, oy_max = 0.000001;   // largest crop offsets
    double w_max = 0, h_max = 0;                   // largest scaled page size
    double crop_bleed = 0;
    double margin = 0, cx = 0, cy = 0;             // last page: crop margin and centring offset
    int page_count = 0;
    std::string title = "unknown application";     // the pages' `title`
    std::vector<PageListEntry> pages;
};

// Base for state that a command family keeps for the run (the open page, the form cache, ...).
struct RunPart {
    virtual ~RunPart() = default;
};

struct Run {
    RunSettings settings;
    DocumentState doc;
    std::unique_ptr<ParameterStack> params;          // exists from the end of the switches to step 17
    std::shared_ptr<TemplateDictionary> templates;   // loaded at run start
    std::unique_ptr<OutputSink> sink;
    std::unique_ptr<RunPart> page;                   // the open page of the page commands, if any
    std::unique_ptr<RunPart> forms;                  // the form cache of the image import, if any
    int line = 0;                                    // input line of the element being handled

    std::unique_ptr<StringPool> pool;                // the run's string pool (attribute texts)
    double unit = kPointsPerMm;                      // default unit factor: points per unitless number
    FilePtr input;                                   // the XML input while it is open
    bool jis_loaded = false, sjis_loaded = false;    // code maps loaded in this run

    Run();
    ~Run();
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

private:
    Run* previous_ = nullptr;  // the run that was current before this one was created
};

// The run that is executing on this process, or null between runs.
Run* current_run();

}  // namespace dotra
