#include "verify/Ghostscript.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#include "lib/tools/ProcessSpawn.h"
#include "lib/tools/TextFormat.h"
#include "lib/tools/ToolRunner.h"

namespace dotra::verify {

namespace {

using dotra::poll_process;
using dotra::ProcessWatchdog;
using dotra::spawn_process;
using dotra::SpawnRequest;
using dotra::stop_process;
using dotra::ToolWork;

constexpr int kPipeBytes = 1 << 20;

// Runs argv with its standard input from the file input (Ghostscript names it /dev/stdin, so no file
// name can mean a pipe or a device), its standard output into a pipe and its standard error to
// /dev/null, in a process group of its own that dies with this process. The child's pid, or -1.
pid_t spawn(std::vector<std::string> args, const std::string& input, int* out_fd) {
    SpawnRequest request;
    request.argv = std::move(args);
    request.stdin_path = input;
    request.stderr_path = "/dev/null";
    int fds[2] = {-1, -1};
    if (pipe2(fds, O_CLOEXEC) != 0) return -1;
    // A page is some 140 MB: a large pipe takes it in fewer turns between Ghostscript and the reader
    // (the system may give less; the default works too).
    fcntl(fds[0], F_SETPIPE_SZ, kPipeBytes);
    request.stdout_fd = fds[1];
    int pid = -1;
    const int failed = spawn_process(request, pid);
    close(fds[1]);
    if (failed) {
        close(fds[0]);
        return -1;
    }
    *out_fd = fds[0];
    return pid;
}

// The time limit of rendering (or asking about) a document of the given pages.
double render_limit(std::optional<int> pages) {
    return tool_time_limit(ToolWork::verify_render, pages.value_or(1));
}

// Output of a short query run on the file, or nothing.
std::optional<std::string> query(std::vector<std::string> args, const std::string& input) {
    int fd = -1;
    const pid_t pid = spawn(std::move(args), input, &fd);
    if (pid < 0) return std::nullopt;
    ProcessWatchdog watchdog(pid, render_limit(1));
    std::string text;
    char buffer[256];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0 && text.size() < 4096)
        text.append(buffer, static_cast<std::size_t>(n));
    close(fd);
    const int status = watchdog.wait(pid);
    if (status != 0 || watchdog.timed_out() || watchdog.cancelled()) return std::nullopt;
    return text;
}

std::optional<int> pdf_page_count(const std::string& path) {
    // The file is the query's standard input, opened again by name as a seekable file.
    const auto text =
        query({ghostscript_program(), "-q", "-dNODISPLAY", "-dSAFER", "--permit-file-read=/dev/stdin", "-c",
               "(/dev/stdin) (r) file runpdfbegin pdfpagecount = quit"},
              path);
    if (!text) return std::nullopt;
    try {
        const int n = std::stoi(*text);
        return n > 0 ? std::optional<int>(n) : std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The page count of the document's "%%Pages:" comment (the last one, as a trailer may give it).
std::optional<int> postscript_page_count(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string line;
    std::optional<int> pages;
    std::size_t lines = 0;
    while (std::getline(in, line)) {
        if (++lines > 2000 && !pages) {
            // Past the header: jump to the trailer.
            in.seekg(0, std::ios::end);
            const auto size = static_cast<long long>(in.tellg());
            in.seekg(std::max(0LL, size - 65536));
            std::getline(in, line);
            lines = 0;
            while (std::getline(in, line))
                if (line.rfind("%%Pages:", 0) == 0) try {
                        pages = std::stoi(line.substr(8));
                    } catch (const std::exception&) {
                    }
            break;
        }
        if (line.rfind("%%Pages:", 0) == 0) try {
                pages = std::stoi(line.substr(8));
            } catch (const std::exception&) {
            }
    }
    return pages && *pages > 0 ? pages : std::nullopt;
}

class GhostscriptSource : public PageSource {
  public:
    GhostscriptSource(pid_t pid, std::FILE* pipe, std::optional<int> pages, double dpi, PageRanges selected)
        : pid_(pid),
          pipe_(pipe),
          pages_(pages),
          selected_(std::move(selected)),
          dpi_(dpi),
          limit_(render_limit(pages)),
          watchdog_(pid, limit_) {}
    ~GhostscriptSource() override {
        watchdog_.disarm();
        if (pipe_) std::fclose(pipe_);
        if (pid_ > 0) {
            if (!finished_) kill(-pid_, SIGKILL);
            poll_process(pid_, true);
        }
    }

    std::optional<int> page_count() const override { return pages_; }

    std::optional<PageImage> next(std::string& error) override {
        if (finished_) return std::nullopt;
        auto page = read_pnm(pipe_, error, true);
        if (page) {
            page->dpi = dpi_;
            page->number = number_of(read_);
            ++read_;
            return page;
        }
        finished_ = true;
        std::fclose(pipe_);
        pipe_ = nullptr;
        const int status = watchdog_.wait(pid_);
        pid_ = -1;
        const bool ok = status == 0;
        if (watchdog_.cancelled())
            error = "interrupted by a signal; Ghostscript was stopped";
        else if (watchdog_.timed_out())
            error = format_text(
                "Ghostscript (%s) did not finish within %g seconds, the time limit for %s; it was stopped",
                ghostscript_program().c_str(), limit_, tool_work_name(ToolWork::verify_render));
        else if (error.empty() && !ok)
            error = read_ ? "Ghostscript stopped with an error after page " + std::to_string(read_)
                          : "Ghostscript cannot render the document (broken or not PDF/PostScript)";
        return std::nullopt;
    }

  private:
    // The number of the k-th page rendered (from 0), 0 when every page is.
    int number_of(int k) const {
        for (const auto& [first, last] : selected_) {
            if (k <= last - first) return first + k;
            k -= last - first + 1;
        }
        return 0;
    }

    pid_t pid_;
    std::FILE* pipe_;
    std::optional<int> pages_;
    PageRanges selected_;
    double dpi_;
    double limit_;
    ProcessWatchdog watchdog_;
    int read_ = 0;
    bool finished_ = false;
};

}  // namespace

namespace {

// Whether the file's last kilobyte holds the "%%EOF" that ends every complete PDF.
bool ends_with_eof_marker(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    in.seekg(0, std::ios::end);
    const auto size = static_cast<long long>(in.tellg());
    if (size <= 0) return false;
    const long long from = std::max(0LL, size - 1024);
    in.seekg(from);
    std::string tail(static_cast<std::size_t>(size - from), '\0');
    in.read(tail.data(), static_cast<std::streamsize>(tail.size()));
    return tail.find("%%EOF") != std::string::npos;
}

}  // namespace

std::string ghostscript_program() {
    const char* gs = std::getenv("DOTRA_VERIFY_GS");
    return gs && *gs ? gs : "gs";
}

PageRanges normal_page_ranges(PageRanges ranges, std::optional<int> last_page) {
    std::sort(ranges.begin(), ranges.end());
    PageRanges out;
    for (auto [first, last] : ranges) {
        if (last_page) last = std::min(last, *last_page);
        if (first > last) continue;
        if (!out.empty() && first <= out.back().second + 1)
            out.back().second = std::max(out.back().second, last);
        else
            out.emplace_back(first, last);
    }
    return out;
}

namespace {

// A document of which none of the pages asked for exists.
class NoPages : public PageSource {
  public:
    explicit NoPages(std::optional<int> count) : count_(count) {}
    std::optional<int> page_count() const override { return count_; }
    std::optional<PageImage> next(std::string&) override { return std::nullopt; }

  private:
    std::optional<int> count_;
};

}  // namespace

std::unique_ptr<PageSource> open_document(const std::string& path, FileKind kind, double dpi, bool antialias,
                                          const PageRanges& pages, std::string& error) {
    const std::optional<int> count =
        kind == FileKind::pdf ? pdf_page_count(path) : postscript_page_count(path);
    // A PDF cut short (no end-of-file marker in its last kilobyte) or whose pages Ghostscript cannot find
    // is no document to read: Ghostscript would repair it quietly into blank or missing pages.
    if (kind == FileKind::pdf) {
        if (!ends_with_eof_marker(path)) {
            error = "the PDF is cut short (it does not end with %%EOF)";
            return nullptr;
        }
        if (!count) {
            error = "Ghostscript finds no pages in this PDF (damaged?)";
            return nullptr;
        }
    }
    const PageRanges selected = normal_page_ranges(pages, count);
    if (!pages.empty() && selected.empty()) return std::make_unique<NoPages>(count);
    char resolution[32];
    std::snprintf(resolution, sizeof resolution, "-r%g", dpi);
    // As printed: a printer puts every dot on whole device pixels, with hard edges.
    const std::string alpha = antialias ? "-dGraphicsAlphaBits=4" : "-dGraphicsAlphaBits=1";
    const std::string alpha_text = antialias ? "-dTextAlphaBits=4" : "-dTextAlphaBits=1";
    std::vector<std::string> args{ghostscript_program(), "-q",       "-dSAFER", "-dBATCH", "-dNOPAUSE",
                                  "-sDEVICE=pamcmyk32",  resolution, alpha,     alpha_text};
    // Only the pages asked for are rendered (the others are still interpreted, not drawn).
    if (selected.size() == 1) {
        args.push_back("-dFirstPage=" + std::to_string(selected[0].first));
        args.push_back("-dLastPage=" + std::to_string(selected[0].second));
    } else if (!selected.empty()) {
        std::string list;
        for (const auto& [first, last] : selected)
            list += (list.empty() ? "" : ",") + std::to_string(first) +
                    (last > first ? "-" + std::to_string(last) : std::string());
        args.push_back("-sPageList=" + list);
    }
    for (const char* arg : {"-sstdout=%stderr", "-sOutputFile=-", "-f", "/dev/stdin"}) args.emplace_back(arg);
    int fd = -1;
    const pid_t pid = spawn(std::move(args), path, &fd);
    if (pid < 0) {
        error = "cannot run Ghostscript (" + ghostscript_program() + "); is it installed?";
        return nullptr;
    }
    std::FILE* pipe = fdopen(fd, "rb");
    if (pipe) setvbuf(pipe, nullptr, _IOFBF, kPipeBytes);
    if (!pipe) {
        close(fd);
        stop_process(pid);
        error = "cannot read from Ghostscript";
        return nullptr;
    }
    return std::make_unique<GhostscriptSource>(pid, pipe, count, dpi, selected);
}

}  // namespace dotra::verify
