#include "lib/OutputSink.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <vector>

#include "lib/tools/Cancel.h"
#include "lib/tools/FileNames.h"

namespace dotra {

void OutputSink::write_format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    char small[512];
    int size = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (size < 0) {
        va_end(args);
        return;
    }
    if (static_cast<std::size_t>(size) < sizeof small) {
        va_end(args);
        write_text(std::string_view(small, size));
        return;
    }
    std::vector<char> buffer(static_cast<std::size_t>(size) + 1);
    std::vsnprintf(buffer.data(), buffer.size(), format, args);
    va_end(args);
    write_text(std::string_view(buffer.data(), size));
}

namespace {

// A C stream: a file the sink opened itself, or standard output, which it only flushes at close. A file
// of its own gets a large buffer: page graphics arrive as many blocks of some kilobytes each, which
// reach the file in few large writes.
class FileSink : public OutputSink {
  public:
    static constexpr std::size_t kBufferSize = 256 * 1024;

    FileSink(std::FILE* file, bool owned, std::string temp_path = {}, std::string final_path = {})
        : file_(file), owned_(owned), temp_path_(std::move(temp_path)), final_path_(std::move(final_path)) {
        if (owned_) {
            buffer_ = std::make_unique_for_overwrite<char[]>(kBufferSize);
            std::setvbuf(file_, buffer_.get(), _IOFBF, kBufferSize);
        }
    }
    ~FileSink() override { close(); }

    void write_block(const void* data, std::size_t size, std::size_t count) override {
        if (!file_ || size == 0 || count == 0) return;
        if (std::fwrite(data, size, count, file_) != count) failed_ = true;
    }

    void write_text(std::string_view text) override {
        if (!file_ || text.empty()) return;
        if (std::fwrite(text.data(), 1, text.size(), file_) != text.size()) failed_ = true;
    }

    bool close() override {
        if (!file_) return !failed_;
        if (std::fflush(file_) != 0 || std::ferror(file_)) failed_ = true;
        if (owned_ && std::fclose(file_) != 0) failed_ = true;
        file_ = nullptr;
        if (!temp_path_.empty()) {
            if (!failed_ && std::rename(temp_path_.c_str(), final_path_.c_str()) != 0) failed_ = true;
            if (failed_) std::remove(temp_path_.c_str());
            temp_path_.clear();
        }
        return !failed_;
    }

    // A failed run keeps what it wrote, as a file written directly would; a cancelled one drops its
    // temporary file, so the previous output stays as it was.
    void abandon() override {
        if (cancel_requested()) failed_ = true;
        close();
    }

  private:
    std::FILE* file_;
    bool owned_;
    std::string temp_path_;   // where the document is written until close; empty: straight to the file
    std::string final_path_;  // the name it gets at a successful close
    bool failed_ = false;
    std::unique_ptr<char[]> buffer_;  // the stream's buffer; the stream is closed before it goes
};

}  // namespace

namespace {

// Whether the path names a regular file or nothing: such a file is written under a temporary name and
// renamed into place. A device, a pipe or a symbolic link is written to directly.
bool replaceable(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return errno == ENOENT;
    return S_ISREG(info.st_mode);
}

// A new file ".<name>.<8 hex digits>" in the directory of path, made exclusively with the mode a new
// output gets (0666 less the umask) or the existing output's mode; its stream, or null.
std::FILE* open_temporary_beside(const std::string& path, std::string& temp) {
    const std::size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    struct stat existing {};
    const bool exists = ::stat(path.c_str(), &existing) == 0;
    for (int attempt = 0; attempt < 256; ++attempt) {
        temp = dir + "." + name + "." + make_temp_name("%s");
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return nullptr;
        }
        if (exists) ::fchmod(fd, existing.st_mode & 07777);
        if (std::FILE* file = ::fdopen(fd, "wb")) return file;
        ::close(fd);
        ::unlink(temp.c_str());
        return nullptr;
    }
    return nullptr;
}

}  // namespace

std::unique_ptr<OutputSink> open_file_sink(const std::string& path) {
    if (path == "stdout") return std::make_unique<FileSink>(stdout, false);
    if (replaceable(path)) {
        std::string temp;
        std::FILE* file = open_temporary_beside(path, temp);
        if (!file) return nullptr;
        return std::make_unique<FileSink>(file, true, temp, path);
    }
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return nullptr;
    return std::make_unique<FileSink>(file, true);
}

void StringSink::write_block(const void* data, std::size_t size, std::size_t count) {
    if (!closed_) text_.append(static_cast<const char*>(data), size * count);
}

void StringSink::write_text(std::string_view text) {
    if (!closed_) text_.append(text);
}

bool StringSink::close() {
    closed_ = true;
    return true;
}

}  // namespace dotra
