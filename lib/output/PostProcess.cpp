#include "lib/output/PostProcess.h"

#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "lib/EngineError.h"
#include "lib/EngineLog.h"
#include "lib/output/DirectPdf.h"
#include "lib/output/GhostscriptCommands.h"
#include "lib/output/GhostscriptProbe.h"
#include "lib/output/ImageGeneration.h"
#include "lib/tools/FileNames.h"
#include "lib/tools/ToolRunner.h"

namespace dotra {

namespace {

bool is_regular_file(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Runs a PDF or PCL conversion. A conversion that did not produce its file ends the run with engine
// error 5, so that a missing or failing Ghostscript is not reported as success; the PostScript then
// stays on disk.
void convert(const Run& run, ToolCommand command) {
    const RunSettings& s = run.settings;
    limit_tool(command, ToolWork::conversion, run.doc.page_count);
    int status = run_ghostscript(command, s.quiet);
    if (status != 0 || !is_regular_file(s.output_path))
        engine_abortf(kErrIo, "Error: %s could not make %s from %s (status %d)\n", command.program.c_str(),
                      s.output_path.c_str(), s.postscript_path.c_str(), status);
    std::remove(s.postscript_path.c_str());
}

}  // namespace

void prepare_output(Run& run) {
    start_ghostscript_probe(run);
    choose_pdf_route(run);
}

void post_process(Run& run) {
    const RunSettings& s = run.settings;
    const DocumentState& doc = run.doc;
    std::vector<std::string> options = split_tool_options(s.gs_options);

    if (is_bw_layout_pass(s.dot_renderer)) {
        engine_log(run, "First pass done on black and white color separation ... generating layout file\n");
        // The second pass reads temp<n>.pgm whatever made it: layout images of an earlier run must not
        // stand in for pages this Ghostscript run failed to make.
        for (int i = 1; i <= doc.page_count; ++i)
            std::remove((s.layout_dir + "temp" + std::to_string(i) + ".pgm").c_str());
        ToolCommand layout =
            gs_layout_command(doc.w_max, doc.h_max, options, s.postscript_path, s.layout_dir);
        limit_tool(layout, ToolWork::conversion, doc.page_count);
        run_ghostscript(layout, s.quiet);
        std::remove(s.postscript_path.c_str());
    } else if (pdf_route(run) == PdfRoute::direct) {
        engine_log(run, "Generating output PDF\n");
        finish_direct_pdf(run, options);
    } else if (ends_with(s.output_path, ".pdf")) {
        engine_log(run, "Generating output PDF\n");
        finish_ghostscript_pdf(run, options);
    } else if (ends_with(s.output_path, ".pcl")) {
        engine_log(run, "Generating output PCL\n");
        convert(run, gs_pcl_command(s.resolution, doc.w_max, doc.h_max, options, s.output_path,
                                    s.postscript_path));
    }

    if (!s.image_map_file.empty()) generate_images(run, options);
}

}  // namespace dotra
