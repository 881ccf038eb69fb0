/*
 * Measures how much black ink of a document lies under its pattern areas and where. check_ink()
 * splits the pages into ranges and gives each range a thread with its own Ghostscript, whose page
 * pictures come back through a named pipe. ink_over_areas() then counts the black pixels of one
 * picture inside the areas and gathers them into rectangles in millimetres. The threads share the
 * result and error vectors without a lock, because each writes only to its own elements; the
 * vectors are read after all threads have been joined.
 */
#include "stamp/InkCheck.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <numeric>
#include <thread>

#include "lib/tools/ParallelTools.h"
#include "lib/tools/ProcessSpawn.h"
#include "lib/tools/ToolRunner.h"
#include "verify/ImageFiles.h"
#include "verify/Verify.h"

namespace dotra::stamp {

namespace {

constexpr int kBlack = 128;       // darker than this is black ink
constexpr double kMergeMm = 2.0;  // marks this close are one rectangle

// The picture cut into square cells of size pixels a side, grouped as a union-find forest. A cell
// that is its own parent is the root of its group.
struct Cells {
    int cols = 0, rows = 0, size = 1;
    std::vector<int> parent;
    std::vector<int> x0, y0, x1, y1;  // pixel bounds of the black inside the cell; x1 < 0: none
    // Each step also points the cell at its grandparent, which shortens the path for later
    // lookups.
    int find(int i) {
        while (parent[i] != i) i = parent[i] = parent[parent[i]];
        return i;
    }
    void join(int a, int b) {
        a = find(a), b = find(b);
        // The smaller index becomes the root, so a group's root is its first cell in reading
        // order, and the rectangles come out in that order.
        if (a != b) parent[std::max(a, b)] = std::min(a, b);
    }
};

// Removes a directory and what Ghostscript left in it.
struct PrivateDir {
    std::string path;
    // The error_code form of remove_all keeps a failed removal from throwing out of the
    // destructor.
    ~PrivateDir() {
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
};

}  // namespace

PageInk ink_over_areas(const std::vector<unsigned char>& grey, int width, int height, double dpi,
                       const std::vector<DotArea>& areas, std::vector<unsigned char>* map_rgb) {
    PageInk ink;
    // A mask rather than a sum over the areas, so pixels where areas overlap count once.
    std::vector<unsigned char> inside(static_cast<std::size_t>(width) * height, 0);
    // Pixels per millimetre, about 3.94 at 100 dpi.
    const double px = dpi / 25.4;
    for (const DotArea& a : areas) {
        const MmRect r = a.mm();
        const int x0 = std::max(0, static_cast<int>(std::lround(r.x * px)));
        const int y0 = std::max(0, static_cast<int>(std::lround(r.y * px)));
        // The far edge is rounded from its own position instead of adding a rounded width to the
        // near edge, so it is off by half a pixel at most.
        const int x1 = std::min(width, static_cast<int>(std::lround((r.x + r.w) * px)));
        const int y1 = std::min(height, static_cast<int>(std::lround((r.y + r.h) * px)));
        for (int y = y0; y < y1; ++y)
            std::fill_n(&inside[static_cast<std::size_t>(y) * width + x0], std::max(0, x1 - x0), 1);
    }
    Cells cells;
    cells.size = std::max(1, static_cast<int>(std::lround(px)));  // about a millimetre
    // Rounded up so that the pixels left over at the right and bottom get a cell too: 827 pixels
    // in cells of 4 make 207 columns.
    cells.cols = (width + cells.size - 1) / cells.size;
    cells.rows = (height + cells.size - 1) / cells.size;
    const std::size_t n = static_cast<std::size_t>(cells.cols) * cells.rows;
    cells.parent.resize(n);
    std::iota(cells.parent.begin(), cells.parent.end(), 0);
    // The bounds start inside out, so the first black pixel sets all four through min and max.
    cells.x0.assign(n, width), cells.y0.assign(n, height), cells.x1.assign(n, -1), cells.y1.assign(n, -1);
    long long area_pixels = 0, covered_pixels = 0;
    if (map_rgb) map_rgb->assign(static_cast<std::size_t>(width) * height * 3, 255);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * width + x;
            const bool in = inside[i] != 0, black = grey[i] < kBlack;
            area_pixels += in;
            // Ink outside the areas never reaches a cell, so it can neither widen a rectangle nor
            // link two groups.
            if (in && black) {
                ++covered_pixels;
                const std::size_t c = static_cast<std::size_t>(y / cells.size) * cells.cols + x / cells.size;
                cells.x0[c] = std::min(cells.x0[c], x), cells.y0[c] = std::min(cells.y0[c], y);
                cells.x1[c] = std::max(cells.x1[c], x), cells.y1[c] = std::max(cells.y1[c], y);
            }
            if (map_rgb) {
                // As dotra-verify draws its maps: the picture lightened, under a transparent tint.
                const double light = 0.45 + 0.55 * grey[i] / 255.0;
                double red = 255, green = 255, blue = 255, share = 0;
                if (in) red = 60, green = 200, blue = 80, share = 0.35;
                // Replaces the tint of the line before. A fully black pixel inside an area has
                // light 0.45 and comes out as 108, 35, 35.
                if (in && black) red = 235, green = 20, blue = 20, share = 0.75;
                unsigned char* p = &(*map_rgb)[i * 3];
                p[0] = static_cast<unsigned char>(std::lround(light * (255 * (1 - share) + red * share)));
                p[1] = static_cast<unsigned char>(std::lround(light * (255 * (1 - share) + green * share)));
                p[2] = static_cast<unsigned char>(std::lround(light * (255 * (1 - share) + blue * share)));
            }
        }
    // Without a pixel inside the areas the share is 0 instead of a division by zero.
    ink.share = area_pixels ? static_cast<double>(covered_pixels) / area_pixels : 0;
    // The merge distance in whole cells, at least one so that touching cells always join. At 100
    // dpi cells are 4 pixels, 2 mm are 7.9 pixels, and the reach is 2.
    const int reach = std::max(1, static_cast<int>(std::lround(kMergeMm * px / cells.size)));
    for (int r = 0; r < cells.rows; ++r)
        for (int c = 0; c < cells.cols; ++c) {
            const int i = r * cells.cols + c;
            if (cells.x1[i] < 0) continue;
            // Looks only at cells that come later in reading order, which meets each pair once.
            // The distance is judged by cells, not by pixels: along a row with cells of 4 and a
            // reach of 2, pixels 8 apart always join and pixels 12 apart do not join directly,
            // though ink between them may still link them.
            for (int dr = 0; dr <= reach; ++dr)
                for (int dc = -reach; dc <= reach; ++dc) {
                    if (dr == 0 && dc <= 0) continue;
                    const int rr = r + dr, cc = c + dc;
                    if (rr >= cells.rows || cc < 0 || cc >= cells.cols) continue;
                    const int j = rr * cells.cols + cc;
                    if (cells.x1[j] >= 0) cells.join(i, j);
                }
        }
    // Bounds of whole groups, kept at the index of the root; the other entries keep x1 at -1 and
    // are passed over at the end.
    std::vector<int> x0(n, width), y0(n, height), x1(n, -1), y1(n, -1);
    for (std::size_t i = 0; i < n; ++i) {
        if (cells.x1[i] < 0) continue;
        const std::size_t root = static_cast<std::size_t>(cells.find(static_cast<int>(i)));
        x0[root] = std::min(x0[root], cells.x0[i]), y0[root] = std::min(y0[root], cells.y0[i]);
        x1[root] = std::max(x1[root], cells.x1[i]), y1[root] = std::max(y1[root], cells.y1[i]);
    }
    // The bounds include their last pixel, hence the + 1: pixels 40 to 79 are 40 pixels, or 10.16
    // mm at 100 dpi.
    for (std::size_t i = 0; i < n; ++i)
        if (x1[i] >= 0)
            ink.covered.push_back(
                {x0[i] / px, y0[i] / px, (x1[i] + 1 - x0[i]) / px, (y1[i] + 1 - y0[i]) / px});
    return ink;
}

std::optional<std::vector<PageInk>> check_ink(const std::string& input,
                                              const std::vector<std::vector<DotArea>>& areas,
                                              const InkOptions& options, std::string& error) {
    const int pages = static_cast<int>(areas.size());
    // Sized before the threads start, so that no write moves the elements under another thread.
    std::vector<PageInk> result(areas.size());
    const char* tmp = std::getenv("TMPDIR");
    std::string dir_name = std::string(tmp && *tmp ? tmp : "/tmp") + "/dotra-stamp-XXXXXX";
    // mkdtemp writes the chosen name over the X characters in place.
    if (!mkdtemp(dir_name.data())) {
        error = "no private temporary directory for Ghostscript";
        return std::nullopt;
    }
    // Takes over the directory, so every return below removes it. The threads are joined before
    // that, so none loses its pipe while running.
    PrivateDir dir{dir_name};
    const std::vector<std::pair<int, int>> ranges = split_pages(pages, std::max(1, options.jobs));
    std::mutex lock;
    std::atomic<int> done{0};
    std::vector<std::string> errors(ranges.size());
    char resolution[32];
    std::snprintf(resolution, sizeof resolution, "-r%g", options.dpi);
    auto worker = [&](std::size_t r) {
        // Page numbers count from 1 and last is included; the vectors are indexed with page - 1.
        const auto [first, last] = ranges[r];
        const std::string fifo = dir.path + "/pages" + std::to_string(r) + ".pam";
        if (mkfifo(fifo.c_str(), 0600) != 0) {
            errors[r] = "cannot make a pipe for Ghostscript";
            return;
        }
        // Opened before Ghostscript starts, so that its end of the pipe opens at once.
        const int fd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        if (fd < 0) {
            errors[r] = "cannot open a pipe for Ghostscript";
            return;
        }
        SpawnRequest request;
        // The page pictures go to standard output, so Ghostscript's own messages are sent to
        // standard error, where they cannot mix with the picture data. Alpha bits of 1 turn
        // smoothing off, which would otherwise add grey edge pixels to be judged against the black
        // limit.
        request.argv = {ghostscript_program(),
                        "-q",
                        "-dSAFER",
                        "-dBATCH",
                        "-dNOPAUSE",
                        "-sDEVICE=pamcmyk32",
                        resolution,
                        "-dTextAlphaBits=1",
                        "-dGraphicsAlphaBits=1",
                        "-dUseTrimBox",
                        "-dFirstPage=" + std::to_string(first),
                        "-dLastPage=" + std::to_string(last),
                        "-sstdout=%stderr",
                        "-sOutputFile=-",
                        "--permit-file-read=" + input,
                        "-f",
                        safe_path_argument(input)};
        request.stdout_path = fifo;
        request.stderr_path = dir.path + "/gs" + std::to_string(r) + ".log";
        // Ghostscript's temporary files go into the private directory and are removed with it.
        request.environment = {"TMPDIR=" + dir.path};
        int pid = -1;
        if (spawn_process(request, pid) != 0) {
            // No FILE owns the descriptor yet, so it has to be closed by hand on this path.
            close(fd);
            errors[r] = "cannot run Ghostscript (" + ghostscript_program() + "); is it installed?";
            return;
        }
        // Back to blocking reads: without this, reading faster than Ghostscript draws would fail
        // for lack of data instead of waiting.
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        std::FILE* in = fdopen(fd, "rb");
        std::string page_error;
        // Declared outside the loop because its value afterwards tells whether the range was
        // finished: only a complete run leaves it above last.
        int page = first;
        for (; page <= last; ++page) {
            std::optional<verify::PageImage> image = verify::read_pnm(in, page_error);
            if (!image) break;
            const std::vector<DotArea>& page_areas = areas[static_cast<std::size_t>(page - 1)];
            std::vector<unsigned char> map;
            result[static_cast<std::size_t>(page - 1)] =
                ink_over_areas(image->image.pixels, image->image.width, image->image.height, options.dpi,
                               page_areas, options.map.empty() ? nullptr : &map);
            if (!options.map.empty()) {
                std::string map_error;
                // A map that cannot be written sets page_error, which ends the loop below before
                // page moves on, so the range counts as failed even on its last page.
                if (!verify::write_png(verify::map_path(options.map, page), image->image.width,
                                       image->image.height, map, options.dpi, map_error))
                    page_error = map_error;
            }
            // Counted across all threads. The number is taken before the lock, so two threads may
            // print their counts in swapped order.
            const int count = ++done;
            if (options.progress) {
                std::lock_guard<std::mutex> guard(lock);
                std::fprintf(stderr, "\rink check: %d of %d pages", count, pages);
                std::fflush(stderr);
            }
            if (!page_error.empty()) break;
        }
        // Closed before the wait. After an early stop Ghostscript may be stuck writing into a full
        // pipe, and closing the read end makes that write fail, so that it can finish. This also
        // closes fd.
        std::fclose(in);
        const int status = poll_process(pid, true);
        if (page <= last || status != 0)
            errors[r] = page_error.empty() ? "Ghostscript could not render page " + std::to_string(page) +
                                                 " (status " + std::to_string(status) + ")"
                                           : page_error;
    };
    std::vector<std::thread> threads;
    for (std::size_t r = 0; r < ranges.size(); ++r) threads.emplace_back(worker, r);
    for (std::thread& t : threads) t.join();
    if (options.progress) std::fprintf(stderr, "\r\033[K");
    // Errors are in the order of the ranges, so the one reported does not depend on which thread
    // failed first. A single failed range discards the results of all pages.
    for (const std::string& e : errors)
        if (!e.empty()) {
            error = e;
            return std::nullopt;
        }
    return result;
}

}  // namespace dotra::stamp
