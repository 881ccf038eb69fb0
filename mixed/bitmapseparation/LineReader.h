// Buffered reading of a converted picture: whole lines (cut into pieces of at most 8191 characters) for
// the copying state, raw characters for the image data.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace dotra {

class LineReader {
  public:
    static constexpr std::size_t kMaxLine = 8191;

    explicit LineReader(std::FILE* file) : file_(file) {}

    // The next line with its "\n" (a line longer than kMaxLine comes in pieces). False at the end of the
    // file with nothing read.
    bool read_line(std::string& line);

    // The characters buffered after the reading position; empty only at the end of the file.
    std::string_view chunk();
    void consume(std::size_t count) { pos_ += count; }

    // True when the file reported a read error.
    bool failed() const { return std::ferror(file_) != 0; }

  private:
    bool fill();

    std::FILE* file_;
    char buffer_[1 << 16];
    std::size_t pos_ = 0, end_ = 0;
};

}  // namespace dotra
