// How a run makes its PDF. The direct route writes the pattern layer itself while the pages end and
// sends only the pages that have other content through Ghostscript, once; the Ghostscript route
// (--pdfwriter ghostscript) converts the whole PostScript. Both give every page its own boxes.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lib/Run.h"
#include "lib/output/PatternPdf.h"

namespace dotra {

enum class PdfRoute { none, ghostscript, direct };

// A file that is removed when this object ends unless it was kept (renamed into place).
class ScratchFile {
  public:
    ScratchFile() = default;
    explicit ScratchFile(std::string path) : path_(std::move(path)) {}
    ScratchFile(ScratchFile&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
    ScratchFile& operator=(ScratchFile&& other) noexcept;
    ~ScratchFile();
    const std::string& path() const { return path_; }
    // Renames the file to destination; false (the file stays temporary) when that fails.
    bool move_to(const std::string& destination);

  private:
    std::string path_;
};

// A new empty file next to near (same directory), named after it; engine error 5 when none can be made.
ScratchFile make_temp_file_near(const std::string& near, const std::string& suffix);
// The same without the error: nothing when no file can be made (errno tells why).
std::optional<ScratchFile> try_temp_file_near(const std::string& near, const std::string& suffix);

// What the PostScript that goes to pdfwrite prints as each page starts, followed by the page number.
constexpr const char* kContentPageMarker = "dotra content page ";

struct DirectPdf {
    PatternPdfWriter writer;
    ScratchFile pattern;             // the pattern layer while it is written
    std::vector<int> content_pages;  // document pages (1-based) whose content went into the PostScript
    std::vector<int> content_forms;  // the form object each of them reserved in the pattern layer
};

// Decides the route of this run (while its global variables are readable): direct for a ".pdf" output
// unless --pdfwriter ghostscript; engine error 2 for another --pdfwriter value. Also reads --gsworkers.
void choose_pdf_route(Run& run);
PdfRoute pdf_route(Run& run);
// The number of Ghostscript processes to run at once: --gsworkers, else the processors available.
int ghostscript_workers(Run& run);

// Seconds since the route was chosen (the start of the input), for the summary line.
double output_seconds(Run& run);

// The direct writer of the run, opened on first use; null unless the route is direct.
DirectPdf* direct_pdf(Run& run);

// The post-processing of the two routes: raises engine error 5 on any failure, leaving no PDF.
void finish_direct_pdf(Run& run, const std::vector<std::string>& gs_options);
void finish_ghostscript_pdf(Run& run, const std::vector<std::string>& gs_options);

}  // namespace dotra
