/*
 * Chooses how a PDF output is made and finishes it by one of two routes. The direct route opens a
 * pattern layer on first use, lets Ghostscript convert only the pages with content of their own,
 * and puts those into the layer. The other route has Ghostscript convert the whole PostScript file
 * and then sets the page boxes. The route must be chosen before the other functions ask for it,
 * because they share its result through state kept in the run. New files are built under temporary
 * names beside the output and renamed at the end, so a failed run leaves an earlier output in
 * place.
 */
#include "lib/output/DirectPdf.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "lib/EngineError.h"
#include "lib/EngineLog.h"
#include "lib/Interpreter.h"
#include "lib/output/GhostscriptCommands.h"
#include "lib/output/PdfCompose.h"
#include "lib/output/PdfUpdate.h"
#include "lib/output/PostScriptPages.h"
#include "lib/output/Progress.h"
#include "lib/tools/FileNames.h"
#include "lib/tools/ParallelTools.h"
#include "lib/tools/TextFormat.h"
#include "util/Scan.h"

namespace dotra {

namespace {

// Set up by choose_pdf_route and looked up by the functions below, which fall back to defaults
// when it is absent. A workers value of 0 means one process per available core.
struct PdfRouteState {
    Stopwatch clock;  // from the start of the input, for the summary
    PdfRoute route = PdfRoute::none;
    int workers = 0;
    int flate = 0;  // zlib level of the pattern layer, 0 for none
    std::unique_ptr<DirectPdf> direct;
};

// The slash stays on, so the result can be put straight before a file name: "out/a.pdf" gives
// "out/", and "a.pdf" gives an empty string.
std::string directory_of(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string base_name(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The boxes are in the order of the document's extents, one for each page, which is how both
// routes hand them on.
std::vector<PageBoxes> all_page_boxes(const Run& run) {
    std::vector<PageBoxes> boxes;
    boxes.reserve(run.doc.extents.size());
    for (const PageExtent& page : run.doc.extents) boxes.push_back(page_boxes(page, run.doc.crop_bleed));
    return boxes;
}

// An empty file counts as not made, since a converter can create its output and then stop before
// writing to it.
bool is_nonempty_file(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0;
}

long long file_size(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? static_cast<long long>(info.st_size) : 0;
}

// The page Ghostscript was on when it stopped: the last page number it printed to its log, or fallback.
int last_started_page(const std::string& log_path, int fallback) {
    int page = fallback;
    // A log that cannot be opened leaves the fallback in place. Later markers overwrite earlier
    // ones, so the last one decides.
    if (FilePtr log{std::fopen(log_path.c_str(), "r")}) {
        char line[256];
        const std::size_t marker = std::strlen(kContentPageMarker);
        while (std::fgets(line, sizeof line, log.get()))
            if (std::strncmp(line, kContentPageMarker, marker) == 0) page = decimal_or(line + marker, 0);
    }
    return page;
}

// Renders the PostScript pages of the run to PDF parts with parallel Ghostscript processes, one page range
// each. page_of maps a PostScript page (1-based) to the document page it belongs to, for the messages.
std::vector<ContentPart> convert_content(Run& run, const std::vector<std::string>& gs_options,
                                         const std::vector<int>& page_of,
                                         std::vector<ScratchFile>& parts_files) {
    const RunSettings& s = run.settings;
    const PdfRect device = device_extent(run.doc.extents, run.doc.crop_bleed);
    const int pages = static_cast<int>(page_of.size());
    // Ranges are 1-based and include both ends; they count PostScript pages, not document pages.
    std::vector<std::pair<int, int>> ranges = split_pages(pages, ghostscript_workers(run));
    std::vector<ToolCommand> jobs;
    std::vector<ContentPart> parts;
    std::vector<ScratchFile> logs;  // what each worker printed: the pages it started
    // Each process reads only its own pages where the pages stand alone.
    std::optional<std::vector<ScratchFile>> inputs;
    // When the split gives no inputs, every process reads the whole PostScript file and is held to
    // its range by page options instead.
    if (ranges.size() > 1) inputs = split_postscript(s.postscript_path, pages, ranges, s.output_path);
    for (std::size_t r = 0; r < ranges.size(); ++r) {
        const auto [first, last] = ranges[r];
        // The caller owns the part files because the returned parts hold only paths: the files
        // must still exist when the forms are written from them.
        parts_files.push_back(make_temp_file_near(s.output_path, ".part.pdf"));
        ToolCommand command =
            gs_pdf_command(s.resolution, device.x1, device.y1, gs_options, parts_files.back().path(),
                           inputs ? (*inputs)[r].path() : s.postscript_path);
        // The content page goes under its pattern layer as it was drawn: never turned by its text.
        command.args.insert(command.args.begin() + 4, "-dAutoRotatePages=/None");
        // Both options go in at the same position, so the one inserted last comes first:
        // -dFirstPage, then -dLastPage. They are left out for split inputs, where each file holds
        // only its own range.
        if (ranges.size() > 1 && !inputs) {
            command.args.insert(command.args.begin() + 4, format_text("-dLastPage=%d", last));
            command.args.insert(command.args.begin() + 4, format_text("-dFirstPage=%d", first));
        }
        logs.push_back(make_temp_file_near(s.output_path, ".log"));
        // The log is what last_started_page reads after a failure to name the page.
        command.stdout_path = logs.back().path();
        limit_tool(command, ToolWork::conversion, last - first + 1);
        jobs.push_back(std::move(command));
        // Turns the 1-based range into a slice of page_of: pages 4 to 6 are the elements 3 to 5,
        // so the end iterator is begin() + 6.
        parts.push_back({parts_files.back().path(),
                         std::vector<int>(page_of.begin() + first - 1, page_of.begin() + last)});
    }
    // The document is outside input: its processes share one private temporary directory.
    const GhostscriptTempDir confined;
    // The directory object has to live until the processes have ended, so it is declared in the
    // function's scope and not inside this loop.
    for (ToolCommand& job : jobs)
        if (!confined.confine(job))
            engine_abort(kErrIo, "Error: no private temporary directory for Ghostscript");
    Progress progress(run, "PDF content", pages);
    // The callback learns how many jobs are done, not which ones, so the progress adds up the
    // first ranges. With ranges 1-4, 5-8 and 9-10, two finished jobs show as 8 pages.
    ParallelResult result = run_tools_parallel(jobs, static_cast<int>(jobs.size()), s.quiet, [&](int done) {
        int pages_done = 0;
        for (int j = 0; j < done && j < static_cast<int>(ranges.size()); ++j)
            pages_done +=
                ranges[static_cast<std::size_t>(j)].second - ranges[static_cast<std::size_t>(j)].first + 1;
        progress.update(pages_done);
    });
    progress.end();
    if (result.failed >= 0) {
        const auto [first, last] = ranges[static_cast<std::size_t>(result.failed)];
        // A status of 128 or more stands for a signal, as in a shell: 137 is signal 9. The message
        // then gives the whole range, translated to document pages.
        if (result.status >= 128)
            engine_abortf(
                kErrIo, "Error: %s could not make %s: stopped by signal %d while converting pages %d to %d\n",
                ghostscript_program().c_str(), s.output_path.c_str(), result.status - 128,
                page_of[static_cast<std::size_t>(first - 1)], page_of[static_cast<std::size_t>(last - 1)]);
        // If the log names no page, the first document page of the failed range is reported.
        const int page = last_started_page(logs[static_cast<std::size_t>(result.failed)].path(),
                                           page_of[static_cast<std::size_t>(first - 1)]);
        engine_abortf(kErrIo,
                      "Error: %s could not make %s: the content of page %d was not converted (status %d)\n",
                      ghostscript_program().c_str(), s.output_path.c_str(), page, result.status);
    }
    // A process can end with status 0 and still leave no PDF, so each part is checked before any
    // is used.
    for (const ContentPart& part : parts)
        if (!is_nonempty_file(part.path))
            engine_abortf(kErrIo, "Error: %s could not make %s: no PDF for pages %d to %d\n",
                          ghostscript_program().c_str(), s.output_path.c_str(), part.pages.front(),
                          part.pages.back());
    return parts;
}

void summary(Run& run, const char* what, long long bytes) {
    const double seconds = output_seconds(run);
    print_summary(run,
                  format_text("%s: %d pages, %lld bytes in %.2f s (%s)", run.settings.output_path.c_str(),
                              run.doc.page_count, bytes, seconds, what));
}

// The end of a run that appended its pattern pages to target: the forms and objects it wrote for the
// caller, who ends the update. Pages with content of their own cannot be forms of the pattern alone.
void finish_pdf_update(Run& run, DirectPdf& direct, PdfUpdateTarget& target) {
    // The flag is set before the abort so that the caller can tell this refusal from other
    // failures.
    if (!direct.content_pages.empty()) {
        target.content_refused = true;
        engine_abortf(kErrIo, "Error: page %d has content of its own, which an update of %s cannot take\n",
                      direct.content_pages.front(), target.path.c_str());
    }
    // The target's forms, boxes and object numbers are filled in only after the writer has
    // finished without an error.
    if (!direct.writer.finish())
        engine_abortf(kErrIo, "Error: %s could not be written completely (disk full?)\n",
                      target.path.c_str());
    target.forms = direct.writer.page_objects();
    target.boxes = all_page_boxes(run);
    target.objects = direct.writer.objects();
    target.next_object = direct.writer.next_object();
    summary(run, "direct update", direct.writer.bytes());
}

}  // namespace

// The file held so far is deleted before the other one is taken over. The source path is cleared
// explicitly because a moved-from string may keep its text, and its destructor would then delete
// the file.
ScratchFile& ScratchFile::operator=(ScratchFile&& other) noexcept {
    if (this != &other) {
        if (!path_.empty()) std::remove(path_.c_str());
        path_ = std::move(other.path_);
        other.path_.clear();
    }
    return *this;
}

ScratchFile::~ScratchFile() {
    if (!path_.empty()) std::remove(path_.c_str());
}

// A rename within one directory replaces the destination in a single step. Clearing the path gives
// up ownership; after a failed rename the path stays, so the destructor still removes the file.
bool ScratchFile::move_to(const std::string& destination) {
    if (path_.empty() || std::rename(path_.c_str(), destination.c_str()) != 0) return false;
    path_.clear();
    return true;
}

// For "out/label.pdf" and ".log" the pattern is "out/.label.pdf.XXXXXX.log". Staying in the
// output's directory keeps the later rename on one file system. The suffix length tells mkstemps
// where the X's end.
std::optional<ScratchFile> try_temp_file_near(const std::string& near, const std::string& suffix) {
    std::string pattern = directory_of(near) + "." + base_name(near) + ".XXXXXX" + suffix;
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = mkstemps(name.data(), static_cast<int>(suffix.size()));
    if (fd < 0) return std::nullopt;
    // The file becomes the output: it gets the permissions a newly created file would have.
    const mode_t mask = umask(0);
    // The mask can only be read by setting it, so it is put back at once. With a mask of 022 the
    // file gets mode 0644 instead of the 0600 that mkstemps gives.
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    close(fd);
    return ScratchFile(name.data());
}

// For callers that cannot go on without the file: a failure ends the run with an I/O error.
ScratchFile make_temp_file_near(const std::string& near, const std::string& suffix) {
    std::optional<ScratchFile> file = try_temp_file_near(near, suffix);
    if (!file)
        engine_abortf(kErrIo, "Error: no temporary file next to %s: %s\n", near.c_str(),
                      std::strerror(errno));
    return std::move(*file);
}

// Without run parameters the defaults hold: the direct writer, as many workers as cores, and no
// compression.
void choose_pdf_route(Run& run) {
    PdfRouteState& state = run.state<PdfRouteState>();
    const RunSettings& s = run.settings;
    const char* writer = run.params ? inherited_text(run, "pdfwriter") : nullptr;
    const std::string choice = writer ? writer : "direct";
    // Only a PDF output asks how a PDF is made; for any other output the variable is not read.
    const bool pdf = ends_with(s.output_path, ".pdf");
    if (pdf && choice != "direct" && choice != "ghostscript")
        engine_abortf(kErrSwitch, "Error: --pdfwriter is direct or ghostscript, not \"%s\"", choice.c_str());
    state.workers = run.params ? inherited_integer(run, "gsworkers", 0) : 0;
    state.flate = run.params ? inherited_integer(run, "pdfflate", 0) : 0;
    // Printer output and the layout pass of the black-and-white mode make no PDF here, even when
    // the output name ends in .pdf.
    if (!pdf || s.printer >= 0 || is_bw_layout_pass(s.dot_renderer))
        state.route = PdfRoute::none;
    else
        state.route = choice == "direct" ? PdfRoute::direct : PdfRoute::ghostscript;
}

double output_seconds(Run& run) {
    PdfRouteState* state = run.find_state<PdfRouteState>();
    return state ? state->clock.seconds() : 0;
}

PdfRoute pdf_route(Run& run) {
    PdfRouteState* state = run.find_state<PdfRouteState>();
    return state ? state->route : PdfRoute::none;
}

// A workers setting of zero or below counts as not set.
int ghostscript_workers(Run& run) {
    PdfRouteState* state = run.find_state<PdfRouteState>();
    return state && state->workers > 0 ? state->workers : available_cores();
}

// Returns null unless the direct route was chosen. The first call opens the file and later calls
// return the same object, so pages written at different times share one writer.
DirectPdf* direct_pdf(Run& run) {
    PdfRouteState* state = run.find_state<PdfRouteState>();
    if (!state || state->route != PdfRoute::direct) return nullptr;
    if (!state->direct) {
        auto direct = std::make_unique<DirectPdf>();
        const char* spot = run.params ? inherited_text(run, "spotplatename") : nullptr;
        // An update writes to the caller's PDF, numbering its objects from first_object, and so
        // has no pattern file to rename later.
        if (PdfUpdateTarget* target = run.pdf_update) {
            if (!direct->writer.open_update(target->path, target->first_object, spot ? spot : "TalvoPattern"))
                engine_abortf(kErrIo, "Error: %s could not be written\n", target->path.c_str());
        } else {
            direct->pattern = make_temp_file_near(run.settings.output_path, ".pdf");
            direct->writer.set_pdfx1a(run.settings.prolog_name == "pdfx1a");
            if (!direct->writer.open(direct->pattern.path(), spot ? spot : "TalvoPattern"))
                engine_abortf(kErrIo, "Error: %s could not be written\n", direct->pattern.path().c_str());
        }
        direct->writer.set_compression(state->flate);
        // Stored only once the file is open, so the state never holds a writer whose open failed.
        state->direct = std::move(direct);
    }
    return state->direct.get();
}

// Needs the direct route, since the pointer is dereferenced unchecked. If nothing has asked for
// the writer yet, it is opened here.
void finish_direct_pdf(Run& run, const std::vector<std::string>& gs_options) {
    const RunSettings& s = run.settings;
    DirectPdf& direct = *direct_pdf(run);
    ScratchFile postscript(
        s.postscript_path);  // only content pages: of no use once the PDF is made or failed
    if (PdfUpdateTarget* target = run.pdf_update) {
        finish_pdf_update(run, direct, *target);
        return;
    }
    // The content pages go into the pattern layer before it is finished, each under the number its
    // pattern page reserved: the file is written once, nothing of it is held in memory.
    std::vector<ScratchFile> part_files;
    if (!direct.content_pages.empty()) {
        std::vector<ContentPart> parts = convert_content(run, gs_options, direct.content_pages, part_files);
        std::string error = write_content_forms(direct.writer, parts, direct.content_forms);
        if (!error.empty())
            engine_abortf(kErrIo, "Error: the pages of %s could not be put together: %s; no PDF written\n",
                          s.output_path.c_str(), error.c_str());
    }
    // The writer must finish before the rename, so that only a completely written file takes the
    // output's name.
    if (!direct.writer.finish())
        engine_abortf(kErrIo, "Error: %s could not be written completely (disk full?); no PDF written\n",
                      direct.pattern.path().c_str());
    if (!direct.pattern.move_to(s.output_path))
        engine_abortf(kErrIo, "Error: %s could not be written: %s\n", s.output_path.c_str(),
                      std::strerror(errno));
    summary(run, "direct", file_size(s.output_path));
}

// Goes through two temporary files: Ghostscript's PDF, then a copy with the page boxes set, which
// becomes the output. Unlike on the direct route, the PostScript file survives a failure.
void finish_ghostscript_pdf(Run& run, const std::vector<std::string>& gs_options) {
    const RunSettings& s = run.settings;
    const PdfRect device = device_extent(run.doc.extents, run.doc.crop_bleed);
    std::optional<ScratchFile> made_file = try_temp_file_near(s.output_path, ".pdf");
    if (!made_file)
        engine_abortf(kErrIo, "Error: %s could not make %s from %s (%s)\n", ghostscript_program().c_str(),
                      s.output_path.c_str(), s.postscript_path.c_str(), std::strerror(errno));
    ScratchFile& made = *made_file;
    // When the pages' extents give no width or height, the document's largest one is used for that
    // side.
    ToolCommand command =
        gs_pdf_command(s.resolution, device.x1 > 0 ? device.x1 : run.doc.w_max,
                       device.y1 > 0 ? device.y1 : run.doc.h_max, gs_options, made.path(), s.postscript_path);
    ScratchFile log = make_temp_file_near(s.output_path, ".log");
    command.stdout_path = log.path();
    limit_tool(command, ToolWork::conversion, run.doc.page_count);
    const GhostscriptTempDir confined;
    if (!confined.confine(command))
        engine_abort(kErrIo, "Error: no private temporary directory for Ghostscript");
    Progress progress(run, "PDF", run.doc.page_count);
    // There is a single process, so no count of finished pages is available while it runs.
    ParallelResult result = run_tools_parallel({command}, 1, s.quiet, [&](int) { progress.update(0); });
    progress.end();
    // A conversion that did not produce its file ends the run with engine error 5, so that a missing or
    // failing Ghostscript is not reported as success; the PostScript then stays on disk.
    if (result.failed >= 0 || !is_nonempty_file(made.path())) {
        // The log is searched only after an ordinary failure status, 1 to 127. A signal, or status
        // 0 without a PDF, gives 0, and the message then names no page.
        const int page = result.status > 0 && result.status < 128 ? last_started_page(log.path(), 0) : 0;
        const std::string where =
            page > 0 ? format_text("; Ghostscript stopped on page %d", page) : std::string();
        engine_abortf(kErrIo, "Error: %s could not make %s from %s (status %d)%s\n", command.program.c_str(),
                      s.output_path.c_str(), s.postscript_path.c_str(), result.status, where.c_str());
    }
    ScratchFile boxed = make_temp_file_near(s.output_path, ".pdf");
    std::string error = set_page_boxes(made.path(), all_page_boxes(run), boxed.path());
    if (!error.empty())
        engine_abortf(kErrIo, "Error: the page boxes of %s could not be set: %s\n", s.output_path.c_str(),
                      error.c_str());
    if (!boxed.move_to(s.output_path))
        engine_abortf(kErrIo, "Error: %s could not be written: %s\n", s.output_path.c_str(),
                      std::strerror(errno));
    // Removed only now that the finished PDF is in place under its own name.
    std::remove(s.postscript_path.c_str());
    summary(run, "Ghostscript", file_size(s.output_path));
}

}  // namespace dotra
