// The verifier's picture readers (PNG, JPEG, TIFF with every page, the PNM family), on a file as
// dotra-verify opens it (a PNG also as it loads, its rows decoded on a thread of their own) and, for
// PNM, on a stream that is not a file (as Ghostscript's pages arrive).
// Every reader checks the declared size before it allocates, so no input may take more than a few
// times its picture's pixels in memory or read outside what it allocated.
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "verify/ImageFiles.h"

namespace {

// Reads every page (at most a few) and touches every pixel.
void read_pages(dotra::verify::PageSource& source) {
    std::string error;
    for (int page = 0; page < 8; ++page) {
        std::optional<dotra::verify::PageImage> image = source.next(error);
        if (!image) return;
        if (image->loading) image->loading->finish();
        const auto& grey = image->image;
        if (grey.width <= 0 || grey.height <= 0 ||
            grey.pixels.size() !=
                static_cast<std::size_t>(grey.width) * static_cast<std::size_t>(grey.height))
            __builtin_trap();
        unsigned sum = 0;
        for (std::uint8_t value : grey.pixels) sum += value;
        if (sum == 0xffffffffu) __builtin_trap();  // keeps the reads
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = fuzz::write_file("picture", fuzz::as_text(data, size));
    std::string error;
    const dotra::verify::FileKind kind = dotra::verify::sniff_file(path);
    if (auto source = dotra::verify::open_picture(path, kind, error)) read_pages(*source);
    if (kind == dotra::verify::FileKind::png)
        if (auto source = dotra::verify::open_picture(path, kind, error, true)) read_pages(*source);
    if (kind == dotra::verify::FileKind::pnm && size > 0) {
        std::FILE* stream = fmemopen(const_cast<std::uint8_t*>(data), size, "rb");
        if (!stream) return 0;
        for (int page = 0; page < 8; ++page)
            if (!dotra::verify::read_pnm(stream, error)) break;
        std::fclose(stream);
    }
    return 0;
}
