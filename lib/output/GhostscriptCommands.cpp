/*
 * Builds Ghostscript command lines as argument vectors and runs them inside a private temporary
 * directory. The builders start from the shared batch options, add device, resolution and page
 * size, then append the caller's options, the output and, last, the input document. They start no
 * process themselves: a finished command goes to run_ghostscript, which confines a copy of it
 * before handing it to run_tool.
 */
#include "lib/output/GhostscriptCommands.h"

#include <stdlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "lib/EngineLog.h"
#include "lib/Run.h"
#include "lib/tools/TextFormat.h"

namespace dotra {

namespace {

// The options every conversion starts with.
constexpr const char* kBatchOptions[] = {"-dQUIET", "-dSAFER", "-dBATCH", "-dNOPAUSE"};

// Without -dBATCH Ghostscript would stay at its prompt after the document, and without -dNOPAUSE
// it would wait for a key after each page.
ToolCommand gs_command() {
    ToolCommand command;
    command.program = ghostscript_program();
    command.args.assign(std::begin(kBatchOptions), std::end(kBatchOptions));
    return command;
}

void add_page_size(ToolCommand& command, double width_points, double height_points) {
    command.args.push_back(format_text("-dDEVICEWIDTHPOINTS=%.5f", width_points));
    command.args.push_back(format_text("-dDEVICEHEIGHTPOINTS=%.5f", height_points));
}

// Ghostscript reads its arguments from left to right, so the input must stay last: a switch placed
// after it would not apply to it. output_file must arrive already escaped, because a page number
// format such as %d has to pass through here unchanged.
void add_tail(ToolCommand& command, const std::vector<std::string>& options, const std::string& output_file,
              const std::string& input) {
    command.args.insert(command.args.end(), options.begin(), options.end());
    command.args.push_back("-sOutputFile=" + output_file);
    command.args.push_back(safe_path_argument(input));
}

// The whole output path is escaped, so it holds no page format and all pages go into one file.
ToolCommand gs_conversion_command(const char* device, int resolution, double width_points,
                                  double height_points, const std::vector<std::string>& options,
                                  const std::string& output, const std::string& postscript) {
    ToolCommand command = gs_command();
    command.args.push_back(format_text("-r%d", resolution));
    add_page_size(command, width_points, height_points);
    command.args.push_back(std::string("-sDEVICE=") + device);
    add_tail(command, options, gs_literal_output(output), postscript);
    return command;
}

}  // namespace

// For example, "50%.pdf" becomes "50%%.pdf", which Ghostscript turns back into "50%.pdf" when it
// opens the file.
std::string gs_literal_output(const std::string& path) {
    std::string text;
    for (char c : safe_path_argument(path)) {
        text += c;
        if (c == '%') text += '%';
    }
    return text;
}

ToolCommand gs_layout_command(double width_points, double height_points,
                              const std::vector<std::string>& options, const std::string& postscript,
                              const std::string& image_dir) {
    ToolCommand command = gs_command();
    // At this resolution one pixel covers 25.4 / 84.6666667 = 0.3 mm.
    for (const char* arg : {"-dEPSCrop", "-sDEVICE=pgmraw", "-dDOINTERPOLATE", "-r84.6666667",
                            "-dTextAlphaBits=4", "-dGraphicsAlphaBits=4"})
        command.args.push_back(arg);
    add_page_size(command, width_points, height_points);
    // Only the directory is escaped; the single % of the file name must survive. With image_dir
    // "a%/" the value is "a%%/temp%d.pgm", and page 3 lands in "a%/temp3.pgm".
    add_tail(command, options, image_dir.empty() ? "temp%d.pgm" : gs_literal_output(image_dir) + "temp%d.pgm",
             postscript);
    return command;
}

ToolCommand gs_pdf_command(int resolution, double width_points, double height_points,
                           const std::vector<std::string>& options, const std::string& output,
                           const std::string& postscript) {
    return gs_conversion_command("pdfwrite", resolution, width_points, height_points, options, output,
                                 postscript);
}

ToolCommand gs_pcl_command(int resolution, double width_points, double height_points,
                           const std::vector<std::string>& options, const std::string& output,
                           const std::string& postscript) {
    return gs_conversion_command("pxlcolor", resolution, width_points, height_points, options, output,
                                 postscript);
}

ToolCommand gs_image_command(const std::string& device, double resolution, int antialias_bits,
                             double width_points, double height_points,
                             const std::vector<std::string>& options, const std::string& image_dir,
                             const std::string& input) {
    ToolCommand command = gs_command();
    command.args.push_back("-dEPSCrop");
    command.args.push_back("-sDEVICE=" + device);
    command.args.push_back("-dDOINTERPOLATE");
    // The resolution may be fractional here: 84.6666667 gives "-r84.666667".
    command.args.push_back(format_text("-r%f", resolution));
    command.args.push_back(format_text("-dTextAlphaBits=%d", antialias_bits));
    command.args.push_back(format_text("-dGraphicsAlphaBits=%d", antialias_bits));
    add_page_size(command, width_points, height_points);
    add_tail(command, options, gs_literal_output(image_dir) + "%d.tmp", input);
    return command;
}

// A failure does not throw: it leaves dir_ empty and the reason in error_, so callers must check
// confine.
GhostscriptTempDir::GhostscriptTempDir(Run* log) {
    std::error_code error;
    std::filesystem::path base = std::filesystem::temp_directory_path(error);
    if (error) base = "/tmp";
    std::string dir = (base / "dotra-gs-XXXXXX").string();
    // mkdtemp overwrites the six X characters in place, so it needs the string's own writable
    // buffer.
    if (!::mkdtemp(dir.data())) {
        // Saved at once, since writing the warning could change errno.
        error_ = errno;
        engine_warn(log ? *log->messages : standard_messages(),
                    "Error: no private temporary directory for Ghostscript in %s: %s\n", base.c_str(),
                    std::strerror(error_));
        return;
    }
    dir_ = dir;
}

GhostscriptTempDir::~GhostscriptTempDir() {
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
}

// The command only receives the path, so this object must outlive the process started from it.
bool GhostscriptTempDir::confine(ToolCommand& command) const {
    if (dir_.empty()) return false;
    for (const char* name : {"TMPDIR=", "TEMP=", "TMP="}) command.environment.push_back(name + dir_);
    return true;
}

int run_ghostscript(const ToolCommand& command, bool quiet, Run* log) {
    // Destroyed after run_tool has returned, on every path out of this function.
    const GhostscriptTempDir dir(log);
    ToolCommand confined = command;
    // Negated to report the errno: EACCES (13 on Linux) comes back as -13, and Ghostscript is not
    // started.
    if (!dir.confine(confined)) return -dir.error();
    return run_tool(confined, quiet, log);
}

}  // namespace dotra
