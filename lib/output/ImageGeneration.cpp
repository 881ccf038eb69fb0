#include "lib/output/ImageGeneration.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "lib/EngineError.h"
#include "lib/EngineLog.h"
#include "lib/Truncate.h"
#include "lib/output/DirectPdf.h"
#include "lib/output/GhostscriptCommands.h"
#include "lib/output/PostScriptPages.h"
#include "lib/output/Progress.h"
#include "lib/tools/FileNames.h"
#include "lib/tools/ParallelTools.h"
#include "lib/tools/TextFormat.h"
#include "lib/tools/ToolRunner.h"

namespace dotra {

namespace {

// Device prefix -> file extension.
constexpr struct {
    const char* prefix;
    const char* extension;
} kExtensions[] = {{"png", "png"}, {"jpe", "jpg"}, {"bmp", "bmp"}, {"tif", "tiff"}, {"pcx", "pcx"}};

constexpr double kStepsPerPoint = 25.4 / 0.3 / 72;
constexpr double kStepEpsilon = 0.000001;  // added before truncating points to grid steps

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

void write_or_fail(std::FILE* file, const std::string& text, const std::string& path) {
    if (std::fwrite(text.data(), 1, text.size(), file) != text.size())
        engine_abort_because(kErrIo, format_text("output xml %s could not be written\n", path.c_str()),
                             "image map " + path + ": " + std::strerror(errno));
}

// Holds an exclusive lock on the image directory while a run makes its images there: Ghostscript
// names its page files <n>.tmp, the same names in every run, so two runs with one image directory
// take turns instead of renaming each other's pages. A directory that cannot be opened is not locked
// (the images then fail as they would anyway).
class ImageDirectoryLock {
  public:
    explicit ImageDirectoryLock(const std::string& dir) {
        fd_ = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd_ >= 0)
            while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
            }
    }
    ~ImageDirectoryLock() {
        if (fd_ >= 0) ::close(fd_);  // closing releases the lock
    }
    ImageDirectoryLock(const ImageDirectoryLock&) = delete;
    ImageDirectoryLock& operator=(const ImageDirectoryLock&) = delete;

  private:
    int fd_ = -1;
};

bool file_exists(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
}

const PageListEntry& page_entry(const DocumentState& doc, int number) {
    static const PageListEntry kUnnamed;
    std::size_t index = static_cast<std::size_t>(number - 1);
    return index < doc.pages.size() ? doc.pages[index] : kUnnamed;
}

// The file Ghostscript makes for the i-th page (1-based) of a range: worker 0 is the whole document
// in a serial run.
std::string made_name(const std::string& image_dir, int worker, int i) {
    return worker < 0 ? image_dir + std::to_string(i) + ".tmp"
                      : image_dir + ".w" + std::to_string(worker) + "_" + std::to_string(i) + ".tmp";
}

void make_image_set(Run& run, double resolution, const PageGrid& grid, const std::string& image_dir,
                    const std::string& extension, const std::vector<std::string>& gs_options) {
    const RunSettings& s = run.settings;
    const int pages = run.doc.page_count;
    // Page ranges, one Ghostscript process each: all pages in one when there is a single worker.
    const std::vector<std::pair<int, int>> ranges = split_pages(pages, ghostscript_workers(run));
    const bool serial = ranges.size() <= 1;
    std::vector<ToolCommand> jobs;
    // Each process reads only its own pages where the pages stand alone.
    std::optional<std::vector<ScratchFile>> inputs;
    if (!serial) inputs = split_postscript(s.output_path, pages, ranges, s.output_path);
    for (std::size_t w = 0; w < ranges.size() || (serial && w == 0); ++w) {
        const int worker = serial ? -1 : static_cast<int>(w);
        const int first = serial ? 1 : ranges[w].first, last = serial ? pages : ranges[w].second;
        // Only what this Ghostscript run makes may become a page image: a <n>.tmp left by an earlier,
        // interrupted run would otherwise be renamed as if it were this run's page.
        for (int i = 1; i <= last - first + 1; ++i) std::remove(made_name(image_dir, worker, i).c_str());
        const std::string prefix = serial ? image_dir : image_dir + ".w" + std::to_string(w) + "_";
        ToolCommand command =
            gs_image_command(s.image_device, resolution, s.antialias_bits, grid.width, grid.height,
                             gs_options, prefix, inputs ? (*inputs)[w].path() : s.output_path);
        if (!serial && !inputs) {
            command.args.insert(command.args.begin() + 4, format_text("-dLastPage=%d", last));
            command.args.insert(command.args.begin() + 4, format_text("-dFirstPage=%d", first));
        }
        limit_tool(command, ToolWork::page_images, last - first + 1);
        jobs.push_back(std::move(command));
    }
    // The document is outside input: its processes share one private temporary directory.
    const GhostscriptTempDir confined;
    for (ToolCommand& job : jobs)
        if (!confined.confine(job))
            engine_abort(kErrIo, "Error: no private temporary directory for Ghostscript");
    Progress progress(run, format_text("Images at %.0f dpi", resolution), pages);
    // A run stopped at a time limit or by a signal keeps none of the images its Ghostscript made.
    struct MadeImages {
        const std::string& dir;
        const std::vector<std::pair<int, int>>& ranges;
        bool serial;
        int pages;
        bool keep = false;
        ~MadeImages() {
            if (keep) return;
            for (std::size_t w = 0; w < ranges.size() || (serial && w == 0); ++w)
                for (int i = 1; i <= (serial ? pages : ranges[w].second - ranges[w].first + 1); ++i)
                    std::remove(made_name(dir, serial ? -1 : static_cast<int>(w), i).c_str());
        }
    } made_images{image_dir, ranges, serial, pages};
    const ParallelResult result = run_tools_parallel(jobs, static_cast<int>(jobs.size()), s.quiet, [&](int) {
        int done = 0;
        for (std::size_t w = 0; w < jobs.size(); ++w) {
            const int worker = serial ? -1 : static_cast<int>(w);
            const int count = serial ? pages : ranges[w].second - ranges[w].first + 1;
            for (int i = 1; i <= count && file_exists(made_name(image_dir, worker, i + 1)); ++i) ++done;
        }
        progress.update(done);
    });
    progress.end();
    made_images.keep = true;
    if (result.failed >= 0 && !serial) {
        // A failed worker fails the set: the images of the other ranges are not kept either, and the
        // first page without its image (a stopped worker may have made some) is the one reported.
        int page = ranges[static_cast<std::size_t>(result.failed)].first;
        bool found = false;
        for (std::size_t w = 0; w < ranges.size(); ++w)
            for (int i = 1; i <= ranges[w].second - ranges[w].first + 1; ++i) {
                const std::string made = made_name(image_dir, static_cast<int>(w), i);
                if (!found && !file_exists(made)) {
                    page = ranges[w].first + i - 1;
                    found = true;
                }
                std::remove(made.c_str());
            }
        engine_warn(run, "Error: %s failed on pages %d to %d (status %d)\n",
                    jobs[static_cast<std::size_t>(result.failed)].program.c_str(),
                    ranges[static_cast<std::size_t>(result.failed)].first,
                    ranges[static_cast<std::size_t>(result.failed)].second, result.status);
        const std::string destination =
            image_dir + image_file_name(page_entry(run.doc, page), run.doc.title, resolution, extension);
        engine_abortf(kErrIo, "file %s could not be renamed to %s\n", made_name(image_dir, -1, page).c_str(),
                      destination.c_str());
    }
    for (int i = 1; i <= pages; ++i) {
        int worker = -1, index = i;
        if (!serial)
            for (std::size_t w = 0; w < ranges.size(); ++w)
                if (i >= ranges[w].first && i <= ranges[w].second) {
                    worker = static_cast<int>(w);
                    index = i - ranges[w].first + 1;
                }
        std::string made = made_name(image_dir, worker, index);
        std::string destination =
            image_dir + image_file_name(page_entry(run.doc, i), run.doc.title, resolution, extension);
        std::remove(destination.c_str());
        if (std::rename(made.c_str(), destination.c_str()) != 0)
            engine_abort_because(
                kErrIo,
                format_text("file %s could not be renamed to %s\n", made.c_str(), destination.c_str()),
                "page image " + made + ": " + std::strerror(errno));
    }
}

}  // namespace

std::optional<std::string> image_extension(const std::string& device) {
    std::string_view prefix = std::string_view(device).substr(0, 3);
    for (const auto& entry : kExtensions)
        if (prefix == entry.prefix) return entry.extension;
    return std::nullopt;
}

PageGrid page_grid(double width_points, double height_points) {
    PageGrid grid;
    grid.steps_x = trunc_int(width_points * kStepsPerPoint + kStepEpsilon);
    grid.steps_y = trunc_int(height_points * kStepsPerPoint + kStepEpsilon);
    grid.width = grid.steps_x * 0.3 / 25.4 * 72;
    grid.height = grid.steps_y * 0.3 / 25.4 * 72;
    return grid;
}

std::string image_file_name(const PageListEntry& page, const std::string& title, double resolution,
                            const std::string& extension) {
    std::string name = page.name.empty()
                           ? format_text("%s_%s_%.0f.%s", title.c_str(), page.address_label.c_str(),
                                         resolution, extension.c_str())
                           : format_text("%s_%.0f.%s", page.name.c_str(), resolution, extension.c_str());
    sanitize_file_name(name);
    return name;
}

std::string xml_attribute_text(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c; break;
        }
    }
    return out;
}

std::string image_map_page(int number, const PageListEntry& page, const std::string& title,
                           const std::vector<double>& resolutions, const PageGrid& grid,
                           const std::string& extension, const std::string& base_url) {
    std::string text = format_text("\t<page page=\"%d\" pa=\"%s\">\n", number,
                                   xml_attribute_text(page.address_label).c_str());
    for (double r : resolutions) {
        int pixel_width = trunc_int(r * grid.width / 72 + 0.5);
        int pixel_height = trunc_int(r * grid.height / 72 + 0.5);
        std::string url = xml_attribute_text(base_url + image_file_name(page, title, r, extension));
        text += format_text(
            "\t\t<image startx=\"0\" starty=\"0\" width=\"%d\" height=\"%d\" pixelwidth=\"%d\" "
            "pixelheight=\"%d\" type=\"%s\" tile=\"no\" url=\"%s\" />\n",
            grid.steps_x, grid.steps_y, pixel_width, pixel_height, extension.c_str(), url.c_str());
    }
    text += "\t</page>\n";
    return text;
}

void generate_images(Run& run, const std::vector<std::string>& gs_options) {
    const RunSettings& s = run.settings;
    engine_log(run, "Generating background images format = %s\n", s.image_device.c_str());
    std::optional<std::string> extension = image_extension(s.image_device);
    if (!extension) engine_abort(kErrImageEncoder, "Error: Unknown encoding exiting");

    File map(std::fopen(s.image_map_file.c_str(), "w"));
    if (!map)
        engine_abort_because(kErrIo,
                             format_text("output xml %s could not be opened\n", s.image_map_file.c_str()),
                             "image map " + s.image_map_file + ": " + std::strerror(errno));
    write_or_fail(map.get(),
                  format_text("<imagemap title=\"%s\" pages=\"%d\">\n",
                              xml_attribute_text(run.doc.title).c_str(), run.doc.page_count),
                  s.image_map_file);

    std::string image_dir = s.image_dir;
    std::string base_url = s.image_base_url;
    normalize_dir(image_dir);
    normalize_dir(base_url);
    PageGrid grid = page_grid(run.doc.w_max, run.doc.h_max);

    {
        ImageDirectoryLock lock(image_dir);
        for (double r : s.image_resolutions) make_image_set(run, r, grid, image_dir, *extension, gs_options);
    }

    for (int i = 1; i <= run.doc.page_count; ++i)
        write_or_fail(map.get(),
                      image_map_page(i, page_entry(run.doc, i), run.doc.title, s.image_resolutions, grid,
                                     *extension, base_url),
                      s.image_map_file);
    write_or_fail(map.get(), "</imagemap>\n", s.image_map_file);
    // The PostScript was only the source of the images; standard output is nothing to delete (a file
    // of that name in the current directory is somebody else's).
    if (s.output_path != "stdout") std::remove(s.output_path.c_str());
    if (std::fclose(map.release()) != 0)
        engine_abortf(kErrIo, "output xml %s could not be written\n", s.image_map_file.c_str());
    print_summary(
        run, format_text("%s: %d pages, %zu images in %.2f s", s.image_map_file.c_str(), run.doc.page_count,
                         static_cast<std::size_t>(run.doc.page_count) * s.image_resolutions.size(),
                         output_seconds(run)));
}

}  // namespace dotra
