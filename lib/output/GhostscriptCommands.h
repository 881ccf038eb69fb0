// The Ghostscript command lines of the post-processing, as argument vectors. File names are single
// arguments: an input path that could read as an option or device gets "./" in front, and a path inside
// -sOutputFile has every '%' doubled, so Ghostscript writes it literally instead of reading a format.
#pragma once

#include <string>
#include <vector>

#include "lib/tools/ToolRunner.h"

namespace dotra {

// The -sOutputFile value for a literal path: safe_path_argument, then every '%' doubled.
std::string gs_literal_output(const std::string& path);

// Layout images of the black-and-white first pass: temp<page>.pgm in image_dir (empty: the current
// directory; else ending with '/'), one pixel per grid step (84.6666667 dpi).
ToolCommand gs_layout_command(double width_points, double height_points,
                              const std::vector<std::string>& options, const std::string& postscript,
                              const std::string& image_dir = "");

// PDF (pdfwrite) or PCL XL (pxlcolor) conversion at the given resolution.
ToolCommand gs_pdf_command(int resolution, double width_points, double height_points,
                           const std::vector<std::string>& options, const std::string& output,
                           const std::string& postscript);
ToolCommand gs_pcl_command(int resolution, double width_points, double height_points,
                           const std::vector<std::string>& options, const std::string& output,
                           const std::string& postscript);

// Page images <image_dir><page>.tmp with the image device at resolution dpi. image_dir is normalised
// (empty or ending with '/').
ToolCommand gs_image_command(const std::string& device, double resolution, int antialias_bits,
                             double width_points, double height_points,
                             const std::vector<std::string>& options, const std::string& image_dir,
                             const std::string& input);

// Runs a Ghostscript command on a document (the engine's PostScript, which carries the `postscript`
// elements of the input unchecked) as run_tool does. -dSAFER limits Ghostscript to reading its input
// and writing its output, plus its temporary directory; that directory is a private one made for this
// command (TMPDIR, TEMP and TMP point there) and removed with everything in it afterwards, so the
// document cannot leave a file anywhere else. Returns -errno when the directory cannot be made.
int run_ghostscript(const ToolCommand& command, bool quiet, Run* log = nullptr);

// The private temporary directory of run_ghostscript for commands run another way (several at once):
// made at construction, removed with its contents at destruction. confine points a command's TMPDIR,
// TEMP and TMP at it; false when the directory could not be made (the reason is on standard error).
class GhostscriptTempDir {
  public:
    explicit GhostscriptTempDir(Run* log = nullptr);
    ~GhostscriptTempDir();
    GhostscriptTempDir(const GhostscriptTempDir&) = delete;
    GhostscriptTempDir& operator=(const GhostscriptTempDir&) = delete;
    bool confine(ToolCommand& command) const;
    int error() const { return error_; }  // errno of a failed creation, else 0

  private:
    std::string dir_;
    int error_ = 0;
};

}  // namespace dotra
