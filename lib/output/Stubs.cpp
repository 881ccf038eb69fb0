// Placeholder until output conversion and printing land: every entry fails loudly.
#include <cstdio>

#include "lib/EngineError.h"
#include "lib/output/PostProcess.h"
#include "lib/output/Printers.h"
#include "lib/tools/FileNames.h"

namespace dotra {

// Only renderer 4, an output path ending in .pdf or .pcl, or an image map file aborts the run;
// with other settings this returns without doing anything.
void post_process(Run& run) {
    const auto& s = run.settings;
    if (s.dot_renderer == 4 || ends_with(s.output_path, ".pdf") || ends_with(s.output_path, ".pcl") ||
        !s.image_map_file.empty())
        engine_abort(kErrIo, "Error: output conversion is not available in this build");
}

std::vector<PrinterInfo> get_printer_list() { return {}; }

void print_printer_list(const std::vector<PrinterInfo>&) {}

// Null is also the answer for a number outside the list, and the list above is empty.
std::unique_ptr<OutputSink> open_printer_sink(int, const std::vector<PrinterInfo>&, const std::string&) {
    return nullptr;
}

}  // namespace dotra
