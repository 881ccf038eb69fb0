// The layout image of the black-and-white mode (a raw PGM grey map), read as the page end reads it:
// header, then pixels row by row with skips. At most a few hundred thousand pixels are read per input.
#include <algorithm>
#include <cstdint>

#include "commands/pattern/PageImage.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = fuzz::write_file("temp1.pgm", fuzz::as_text(data, size));
    std::optional<dotra::PageImage> image = dotra::PageImage::open(path);
    if (!image || !image->error().empty()) return 0;
    const long long rows = std::min(image->height(), 64), cols = std::min(image->width(), 4096);
    for (long long r = 0; r < rows; ++r) {
        for (long long c = 0; c < cols; ++c) {
            const int pixel = image->next_pixel();
            if (pixel < 0 || pixel > 255) __builtin_trap();
        }
        if (image->width() > cols) image->skip(image->width() - cols);
    }
    image->skip(static_cast<long long>(image->width()) * std::max(0, image->height() - 64));
    for (int i = 0; i < 16; ++i) image->next_pixel();  // beyond the image: white, never a read fault
    return 0;
}
