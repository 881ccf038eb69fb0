#include "commands/pattern/PageImage.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>

namespace dotra {

namespace {

bool skip_line(std::FILE* f) {
    int c;
    while ((c = std::getc(f)) != EOF)
        if (c == '\n') return true;
    return false;
}

// A non-negative decimal number after optional white space, as "%d" would read it; false when there is
// none or it does not fit an int.
bool read_number(std::FILE* f, int& value) {
    int c;
    do c = std::getc(f);
    while (c != EOF && std::isspace(c));
    if (c == EOF || !std::isdigit(c)) return false;
    long long v = 0;
    while (c != EOF && std::isdigit(c)) {
        v = v * 10 + (c - '0');
        if (v > INT_MAX) return false;
        c = std::getc(f);
    }
    if (c != EOF) std::ungetc(c, f);
    value = static_cast<int>(v);
    return true;
}

}  // namespace

std::optional<PageImage> PageImage::open(const std::string& path) {
    PageImage image;
    image.file_.reset(std::fopen(path.c_str(), "rb"));
    if (!image.file_) return std::nullopt;
    std::FILE* f = image.file_.get();
    int max_value = 0;
    if (!skip_line(f) || !skip_line(f) || !read_number(f, image.width_) || !read_number(f, image.height_) ||
        !read_number(f, max_value) || std::getc(f) == EOF)
        image.error_ = "no readable PGM header";
    image.remaining_ = static_cast<long long>(image.width_) * image.height_;
    return image;
}

int PageImage::next_pixel() {
    if (remaining_ <= 0 || truncated_) return 255;
    const int c = std::getc(file_.get());
    if (c == EOF) {
        truncated_ = true;
        return 255;
    }
    --remaining_;
    return c;
}

void PageImage::read_pixels(unsigned char* out, std::size_t count) {
    std::size_t got = 0;
    if (!truncated_ && remaining_ > 0) {
        const std::size_t want = std::min(count, static_cast<std::size_t>(remaining_));
        got = std::fread(out, 1, want, file_.get());
        remaining_ -= static_cast<long long>(got);
        if (got < want) truncated_ = true;
    }
    std::fill(out + got, out + count, static_cast<unsigned char>(255));
}

void PageImage::skip(long long count) {
    count = std::min(count, remaining_);
    if (count <= 0 || truncated_) return;
    // A seek beyond the end is not an error by itself; the next read reports the truncation.
    if (fseeko(file_.get(), static_cast<off_t>(count), SEEK_CUR) != 0) truncated_ = true;
    remaining_ -= count;
}

}  // namespace dotra
