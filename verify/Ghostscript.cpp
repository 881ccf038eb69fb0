#include "verify/Ghostscript.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "lib/tools/ParallelTools.h"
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

// One Ghostscript process and the thread that reads its pages from its pipe. The thread reads on while
// the last page waits to be taken, so Ghostscript renders ahead: the reader holds at most two pages
// (one waiting, one being read) besides Ghostscript's own. Its time limit is that of the whole document, as
// it still interprets the pages it does not render.
class Renderer {
  public:
    Renderer(pid_t pid, std::FILE* pipe, double limit)
        : pid_(pid), pipe_(pipe), watchdog_(pid, limit), thread_([this] { read_pages(); }) {}
    ~Renderer() {
        watchdog_.disarm();
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        // A process still running is killed, which also ends a read the thread may be waiting in.
        if (pid_ > 0) kill(-pid_, SIGKILL);
        thread_.join();
        std::fclose(pipe_);
        if (pid_ > 0) poll_process(pid_, true);
    }
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // The process's next page, waiting for it; nothing at the end of its output (error set when the
    // output broke off inside a page).
    std::optional<PageImage> take(std::string& error) {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return ready_ || ended_; });
        if (!ready_) {
            if (error.empty()) error = error_;
            return std::nullopt;
        }
        std::optional<PageImage> page = std::move(ready_);
        ready_.reset();
        wake_.notify_all();
        return page;
    }

    // After take gave nothing: waits for the process to end (at most until its time limit) and returns
    // its exit status.
    int finish() {
        const int status = watchdog_.wait(pid_);
        pid_ = -1;
        return status;
    }
    bool timed_out() const { return watchdog_.timed_out(); }
    bool cancelled() const { return watchdog_.cancelled(); }

  private:
    void read_pages() {
        for (;;) {
            std::string error;
            std::optional<PageImage> page = read_pnm(pipe_, error, true);
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return !ready_ || stopping_; });
            if (stopping_) return;
            if (!page) {
                ended_ = true;
                error_ = error;
                wake_.notify_all();
                return;
            }
            ready_ = std::move(page);
            wake_.notify_all();
        }
    }

    pid_t pid_;
    std::FILE* pipe_;
    ProcessWatchdog watchdog_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::optional<PageImage> ready_;
    bool ended_ = false, stopping_ = false;
    std::string error_;
    std::thread thread_;  // last: it starts once the rest is in place
};

// The pages of the document from one or more Ghostscript processes. With R processes, the k-th page
// rendered (from 0) comes from process k % R, so taking their pages in turn gives the document's order.
// Past the selected pages (a PostScript file with more pages than its comment says), the process that
// rendered the last one goes on alone.
class GhostscriptSource : public PageSource {
  public:
    GhostscriptSource(std::vector<std::unique_ptr<Renderer>> renderers, std::optional<int> pages, double dpi,
                      PageRanges selected)
        : renderers_(std::move(renderers)),
          pages_(pages),
          selected_(std::move(selected)),
          total_(pages_in(selected_)),
          dpi_(dpi),
          limit_(render_limit(pages)) {}

    std::optional<int> page_count() const override { return pages_; }

    std::optional<PageImage> next(std::string& error) override {
        if (finished_) return std::nullopt;
        const int count = static_cast<int>(renderers_.size());
        const int turn = read_ < total_ || total_ == 0 ? read_ % count : (total_ - 1) % count;
        auto page = renderers_[static_cast<std::size_t>(turn)]->take(error);
        if (page) {
            page->dpi = dpi_;
            page->number = number_of(read_);
            ++read_;
            return page;
        }
        finished_ = true;
        end(turn, error);
        return std::nullopt;
    }

  private:
    // The document ends where the process whose turn it is has no page left. It is the first one asked
    // how it ended: at a broken page, the others are still rendering the pages after it and are stopped.
    // At the end of the document, each of them must have ended well too.
    void end(int turn, std::string& error) {
        const int count = static_cast<int>(renderers_.size());
        for (int k = 0; k < count; ++k) {
            Renderer& renderer = *renderers_[static_cast<std::size_t>((turn + k) % count)];
            bool ok = true;
            if (k > 0 && renderer.take(error)) ok = false;  // a page more than the document has
            ok = renderer.finish() == 0 && ok;
            if (renderer.cancelled())
                error = "interrupted by a signal; Ghostscript was stopped";
            else if (renderer.timed_out())
                error = format_text(
                    "Ghostscript (%s) did not finish within %g seconds, the time limit for %s; it was "
                    "stopped",
                    ghostscript_program().c_str(), limit_, tool_work_name(ToolWork::verify_render));
            else if (error.empty() && !ok)
                error = read_ ? "Ghostscript stopped with an error after page " + std::to_string(read_)
                              : "Ghostscript cannot render the document (broken or not PDF/PostScript)";
            if (!error.empty()) return;
        }
    }

    // The number of the k-th page rendered (from 0), 0 when every page is.
    int number_of(int k) const {
        for (const auto& [first, last] : selected_) {
            if (k <= last - first) return first + k;
            k -= last - first + 1;
        }
        return 0;
    }

    std::vector<std::unique_ptr<Renderer>> renderers_;
    std::optional<int> pages_;
    PageRanges selected_;
    int total_;
    double dpi_;
    double limit_;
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

int pages_in(const PageRanges& ranges) {
    int pages = 0;
    for (const auto& [first, last] : ranges) pages += last - first + 1;
    return pages;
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

// Ghostscript takes no argument much longer than 2000 characters.
constexpr std::size_t kLongestPageList = 1900;

// How many Ghostscript processes share the rendering of a document's pages. One process into a pipe
// renders at half its speed into nothing, and every page still takes a core or more to read: one process
// for four cores did best (20 A4 pages: 16 cores read them in 1.3 s with 4, 2.8 s with 1; 8 cores 1.9 s
// with 2, 2.6 s with 1; 2 cores alike with 1 or 2). Never more than the pages.
int renderer_count(int pages) { return std::clamp(available_cores() / 4, 1, std::max(1, pages)); }

// The page lists of processes that share the selected pages: the j-th of them renders the j-th,
// (j+R)-th, ... selected page, and the one of the last page renders on to the end when open_end.
// Nothing for one process, or when a list grows too long for Ghostscript.
std::vector<std::string> interleaved_lists(const PageRanges& selected, int processes, bool open_end) {
    if (processes < 2) return {};
    std::vector<std::string> lists(static_cast<std::size_t>(processes));
    std::size_t k = 0;
    for (const auto& [first, last] : selected)
        for (int page = first; page <= last; ++page, ++k) {
            std::string& list = lists[k % lists.size()];
            list += (list.empty() ? "" : ",") + std::to_string(page);
            if (list.size() > kLongestPageList) return {};
        }
    if (open_end) lists[(k - 1) % lists.size()] += "-";
    for (std::string& list : lists) list = "-sPageList=" + list;
    return lists;
}

// The arguments that make one process render only the selected pages; none for all.
std::vector<std::string> selection_arguments(const PageRanges& selected) {
    if (selected.empty()) return {};
    if (selected.size() == 1)
        return {"-dFirstPage=" + std::to_string(selected[0].first),
                "-dLastPage=" + std::to_string(selected[0].second)};
    std::string list;
    for (const auto& [first, last] : selected)
        list += (list.empty() ? "" : ",") + std::to_string(first) +
                (last > first ? "-" + std::to_string(last) : std::string());
    return {"-sPageList=" + list};
}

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
    for (const char* arg : {"-sstdout=%stderr", "-sOutputFile=-", "-f", "/dev/stdin"}) args.emplace_back(arg);
    // Every page asked for, when the count is known, is shared out like a selection of them all.
    const PageRanges shared = selected.empty() && count ? PageRanges{{1, *count}} : selected;
    const int processes = count ? renderer_count(pages_in(shared)) : 1;
    std::vector<std::vector<std::string>> selections;
    for (std::string& list : interleaved_lists(shared, processes, pages.empty()))
        selections.push_back({list});
    const bool interleaved = !selections.empty();
    if (!interleaved) selections.push_back(selection_arguments(selected));
    std::vector<std::unique_ptr<Renderer>> renderers;
    for (const std::vector<std::string>& selection : selections) {
        // Only the pages asked for are rendered (the others are still interpreted, not drawn).
        std::vector<std::string> run = args;
        run.insert(run.end() - 4, selection.begin(), selection.end());
        int fd = -1;
        const pid_t pid = spawn(std::move(run), path, &fd);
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
        renderers.push_back(std::make_unique<Renderer>(pid, pipe, render_limit(count)));
    }
    return std::make_unique<GhostscriptSource>(std::move(renderers), count, dpi,
                                               interleaved ? shared : selected);
}

}  // namespace dotra::verify
