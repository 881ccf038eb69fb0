// The layout image of a page for the big and small dots: a raw PGM grey map made by the first pass of
// the black-and-white mode, one pixel per grid step, read a row at a time.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "lib/Run.h"

namespace dotra {

class PageImage {
  public:
    // Opens path and reads its header: the first line (magic) and the second line (a comment) are
    // skipped, then width, height and maximum value are read as decimal numbers, then one byte.
    // Returns nullopt when the file cannot be opened; a header that cannot be read sets error().
    static std::optional<PageImage> open(const std::string& path);

    const std::string& error() const { return error_; }
    int width() const { return width_; }
    int height() const { return height_; }

    // The next pixel; beyond the image's width * height pixels, 255 (white). When the file ends before
    // them, 255 as well, and truncated() becomes true.
    int next_pixel();
    // The next count pixels into out, in one read: what next_pixel would give count times.
    void read_pixels(unsigned char* out, std::size_t count);
    // Skips count pixels.
    void skip(long long count);
    bool truncated() const { return truncated_; }

  private:
    FilePtr file_;
    int width_ = 0;
    int height_ = 0;
    long long remaining_ = 0;  // pixels of the image not yet read
    bool truncated_ = false;
    std::string error_;
};

}  // namespace dotra
