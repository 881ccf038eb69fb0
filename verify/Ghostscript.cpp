#include "verify/Ghostscript.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

extern char** environ;

namespace dotra::verify {

namespace {

// Runs argv with its standard output into a pipe (or /dev/null when out_fd is null) and its standard
// error to /dev/null. The child's pid, or -1.
pid_t spawn(std::vector<std::string> args, int* out_fd) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int fds[2] = {-1, -1};
    if (out_fd && pipe(fds) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (out_fd) {
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addclose(&actions, fds[1]);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    }
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (out_fd) {
        close(fds[1]);
        if (failed) {
            close(fds[0]);
        } else {
            *out_fd = fds[0];
        }
    }
    return failed ? -1 : pid;
}

// Output of a short query run, or nothing.
std::optional<std::string> query(std::vector<std::string> args) {
    int fd = -1;
    const pid_t pid = spawn(std::move(args), &fd);
    if (pid < 0) return std::nullopt;
    std::string text;
    char buffer[256];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0 && text.size() < 4096)
        text.append(buffer, static_cast<std::size_t>(n));
    close(fd);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return text;
}

std::optional<int> pdf_page_count(const std::string& path) {
    // The file name goes to PostScript as a string: only plain names are passed that way.
    for (char c : path)
        if (c == '(' || c == ')' || c == '\\') return std::nullopt;
    const auto text =
        query({ghostscript_program(), "-q", "-dNODISPLAY", "-dSAFER", "--permit-file-read=" + path, "-c",
               "(" + path + ") (r) file runpdfbegin pdfpagecount = quit"});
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
    GhostscriptSource(pid_t pid, std::FILE* pipe, std::optional<int> pages, double dpi)
        : pid_(pid), pipe_(pipe), pages_(pages), dpi_(dpi) {}
    ~GhostscriptSource() override {
        if (pipe_) std::fclose(pipe_);
        if (pid_ > 0) {
            if (!finished_) kill(pid_, SIGTERM);
            int status = 0;
            waitpid(pid_, &status, 0);
        }
    }

    std::optional<int> page_count() const override { return pages_; }

    std::optional<PageImage> next(std::string& error) override {
        if (finished_) return std::nullopt;
        auto page = read_pnm(pipe_, error);
        if (page) {
            page->dpi = dpi_;
            ++read_;
            return page;
        }
        finished_ = true;
        std::fclose(pipe_);
        pipe_ = nullptr;
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (error.empty() && !ok)
            error = read_ ? "Ghostscript stopped with an error after page " + std::to_string(read_)
                          : "Ghostscript cannot render the document (broken or not PDF/PostScript)";
        return std::nullopt;
    }

  private:
    pid_t pid_;
    std::FILE* pipe_;
    std::optional<int> pages_;
    double dpi_;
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

std::unique_ptr<PageSource> open_document(const std::string& path, FileKind kind, double dpi, bool antialias,
                                          std::string& error) {
    const std::optional<int> pages =
        kind == FileKind::pdf ? pdf_page_count(path) : postscript_page_count(path);
    // A PDF cut short (no end-of-file marker in its last kilobyte) or whose pages Ghostscript cannot find
    // is no document to read: Ghostscript would repair it quietly into blank or missing pages. A name
    // that cannot be asked about (see pdf_page_count) is rendered all the same.
    if (kind == FileKind::pdf) {
        if (!ends_with_eof_marker(path)) {
            error = "the PDF is cut short (it does not end with %%EOF)";
            return nullptr;
        }
        if (!pages && path.find_first_of("()\\") == std::string::npos) {
            error = "Ghostscript finds no pages in this PDF (damaged?)";
            return nullptr;
        }
    }
    char resolution[32];
    std::snprintf(resolution, sizeof resolution, "-r%g", dpi);
    // As printed: a printer puts every dot on whole device pixels, with hard edges.
    const std::string alpha = antialias ? "-dGraphicsAlphaBits=4" : "-dGraphicsAlphaBits=1";
    const std::string alpha_text = antialias ? "-dTextAlphaBits=4" : "-dTextAlphaBits=1";
    int fd = -1;
    const pid_t pid = spawn(
        {ghostscript_program(), "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pamcmyk32", resolution,
         alpha, alpha_text, "-sstdout=%stderr", "-sOutputFile=-", "--permit-file-read=" + path, "-f", path},
        &fd);
    if (pid < 0) {
        error = "cannot run Ghostscript (" + ghostscript_program() + "); is it installed?";
        return nullptr;
    }
    std::FILE* pipe = fdopen(fd, "rb");
    if (!pipe) {
        close(fd);
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        error = "cannot read from Ghostscript";
        return nullptr;
    }
    return std::make_unique<GhostscriptSource>(pid, pipe, pages, dpi);
}

}  // namespace dotra::verify
