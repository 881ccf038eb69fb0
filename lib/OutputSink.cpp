#include "lib/OutputSink.h"

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <vector>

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

    FileSink(std::FILE* file, bool owned) : file_(file), owned_(owned) {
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
        return !failed_;
    }

  private:
    std::FILE* file_;
    bool owned_;
    bool failed_ = false;
    std::unique_ptr<char[]> buffer_;  // the stream's buffer; the stream is closed before it goes
};

}  // namespace

std::unique_ptr<OutputSink> open_file_sink(const std::string& path) {
    if (path == "stdout") return std::make_unique<FileSink>(stdout, false);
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
