/*
 * Reads raster files into grey page images, and makes such files by running a document through
 * cupsfilter. open_raster hands an open descriptor and its libcups stream to a RasterSource, whose
 * next reads one header and then all the lines of that page; the stream is sequential, so this
 * order must hold. A page that fails ends the source. run_preflight asks raster_printer which
 * output type to request, runs the tool, and checks the result before reporting success.
 */
#include "verify/CupsRaster.h"

#include <cups/raster.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "lib/tools/ToolRunner.h"

namespace dotra::verify {

namespace {

// Pen's view of one pixel: only ink dark in every channel counts (as for colour pictures), CMYK gives
// its black plate.
class RasterSource : public PageSource {
  public:
    RasterSource(int fd, cups_raster_t* raster) : fd_(fd), raster_(raster) {}
    ~RasterSource() override {
        // cupsRasterClose frees the stream but leaves the descriptor open, so both are released
        // here, the stream first because it uses the descriptor.
        cupsRasterClose(raster_);
        ::close(fd_);
    }
    RasterSource(const RasterSource&) = delete;
    RasterSource& operator=(const RasterSource&) = delete;

    std::optional<PageImage> next(std::string& error) override {
        if (done_) return std::nullopt;
        cups_page_header2_t h;
        if (!cupsRasterReadHeader2(raster_, &h)) {
            done_ = true;
            // A missing header is an error only before the first page; later it is the normal end,
            // and error stays untouched.
            if (pages_ == 0) error = "broken raster: no page header";
            return std::nullopt;
        }
        ++pages_;
        auto page = read_page(h, error);
        // After a failure the stream may stand inside pixel data, which the next call would take
        // for a header.
        if (!page) done_ = true;
        return page;
    }

  private:
    std::optional<PageImage> read_page(const cups_page_header2_t& h, std::string& error) {
        const unsigned bits = h.cupsBitsPerColor, space = h.cupsColorSpace;
        int channels = 0;
        switch (space) {
            case CUPS_CSPACE_W:
            case CUPS_CSPACE_K:
            case CUPS_CSPACE_SW: channels = 1; break;
            case CUPS_CSPACE_RGB:
            case CUPS_CSPACE_SRGB:
            case CUPS_CSPACE_ADOBERGB:
            case CUPS_CSPACE_CMY: channels = 3; break;
            case CUPS_CSPACE_CMYK:
            case CUPS_CSPACE_KCMY: channels = 4; break;
            default:
                error = "raster colour space " + std::to_string(space) + " is not read (W, K, RGB or CMYK)";
                return std::nullopt;
        }
        // The sample indexing below depends on this layout: 8-bit RGB must have exactly 24 bits a
        // pixel, and 1-bit pixels exist only with a single channel.
        if (h.cupsColorOrder != CUPS_ORDER_CHUNKED || !(bits == 1 || bits == 8 || bits == 16) ||
            (bits == 1 && channels != 1) || h.cupsBitsPerPixel != bits * static_cast<unsigned>(channels)) {
            error = "raster of " + std::to_string(bits) + " bits per colour in order " +
                    std::to_string(h.cupsColorOrder) + " is not read (chunky pixels of 1, 8 or 16 bits)";
            return std::nullopt;
        }
        // Widened to 64 bits so that the products below cannot wrap; the limit on each side also
        // makes the casts to int fit.
        const std::uint64_t width = h.cupsWidth, height = h.cupsHeight;
        if (width == 0 || height == 0 || width > 1u << 20 || height > 1u << 20 ||
            width * height > kMaxPixels) {
            error = "raster page of " + std::to_string(width) + " x " + std::to_string(height) +
                    " pixels is empty or too large";
            return std::nullopt;
        }
        // Rounds up to whole bytes: 10 pixels of 1 bit need 2. The lower bound keeps every pixel
        // read inside line, and up to 64 bytes of padding are accepted.
        const std::uint64_t need = (width * h.cupsBitsPerPixel + 7) / 8;
        if (h.cupsBytesPerLine < need || h.cupsBytesPerLine > need + 64) {
            error = "broken raster: " + std::to_string(h.cupsBytesPerLine) + " bytes a line for " +
                    std::to_string(width) + " pixels";
            return std::nullopt;
        }
        PageImage page;
        // One figure can describe the page only when both directions agree; otherwise, or when it
        // is zero, dpi is 0.
        page.dpi = h.HWResolution[0] > 0 && h.HWResolution[0] == h.HWResolution[1] ? h.HWResolution[0] : 0;
        page.image.width = static_cast<int>(width);
        page.image.height = static_cast<int>(height);
        page.image.pixels.resize(static_cast<std::size_t>(width * height));
        std::vector<unsigned char> line(h.cupsBytesPerLine);
        // Tells what a set bit means in 1-bit pages: white in these two spaces, ink in K.
        const bool white_is_one = space == CUPS_CSPACE_W || space == CUPS_CSPACE_SW;
        const bool subtractive = space == CUPS_CSPACE_K || space == CUPS_CSPACE_CMY ||
                                 space == CUPS_CSPACE_CMYK || space == CUPS_CSPACE_KCMY;
        const int step = static_cast<int>(bits / 8);  // bytes a sample (0 for 1 bit)
        for (std::uint64_t y = 0; y < height; ++y) {
            // Reads the padding too, so that the next read starts at the next line.
            if (cupsRasterReadPixels(raster_, line.data(), h.cupsBytesPerLine) != h.cupsBytesPerLine) {
                error = "broken raster: page cut short at line " + std::to_string(y);
                return std::nullopt;
            }
            std::uint8_t* out = &page.image.pixels[static_cast<std::size_t>(y * width)];
            for (std::uint64_t x = 0; x < width; ++x) {
                if (bits == 1) {
                    // The leftmost pixel is the highest bit: x = 10 is bit 5 of byte 1.
                    const bool set = (line[x >> 3] >> (7 - (x & 7))) & 1;
                    out[x] = set == white_is_one ? 255 : 0;
                    continue;
                }
                // The most significant byte of each sample (raster samples are big-endian).
                auto sample = [&](int c) { return line[(x * channels + c) * step]; };
                int grey = 0;
                if (channels == 1) {
                    grey = subtractive ? 255 - sample(0) : sample(0);
                } else if (channels == 3) {
                    // The lightest channel decides, after CMY is inverted: RGB 0, 0, 255 becomes
                    // 255 (white), while 40, 30, 20 becomes 40 (dark).
                    int lightest = 0;
                    for (int c = 0; c < 3; ++c) {
                        const int v = subtractive ? 255 - sample(c) : sample(c);
                        lightest = std::max(lightest, v);
                    }
                    grey = lightest;
                } else {
                    // Black is the first sample in KCMY and the last in CMYK; the other three are
                    // ignored, and full ink, 255, becomes 0.
                    grey = 255 - sample(space == CUPS_CSPACE_KCMY ? 0 : 3);
                }
                out[x] = static_cast<std::uint8_t>(grey);
            }
        }
        return page;
    }

    int fd_;
    cups_raster_t* raster_;
    int pages_ = 0;
    bool done_ = false;
};

// The last lines of a filter log that say what went wrong.
std::string last_messages(const std::string& log_path) {
    // A log that cannot be opened gives an empty string, so the caller's error just ends without
    // details.
    std::ifstream in(log_path);
    std::string line, kept;
    int n = 0;
    while (std::getline(in, line)) {
        if (line.rfind("DEBUG", 0) == 0) continue;
        kept += (n++ ? "\n  " : "  ") + line;
    }
    return kept;
}

}  // namespace

bool is_raster_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    char head[4] = {};
    // A file shorter than four bytes is no raster.
    if (!in.read(head, 4)) return false;
    for (const char* sync : {"RaSt", "tSaR", "RaS2", "2SaR", "RaS3", "3SaR"})
        if (std::memcmp(head, sync, 4) == 0) return true;
    return false;
}

std::unique_ptr<PageSource> open_raster(const std::string& path, std::string& error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot open the file";
        return nullptr;
    }
    // Until the RasterSource exists nothing else owns fd, so the failure path below has to close
    // it.
    cups_raster_t* raster = cupsRasterOpen(fd, CUPS_RASTER_READ);
    if (!raster) {
        ::close(fd);
        error = "broken raster: no sync word";
        return nullptr;
    }
    return std::make_unique<RasterSource>(fd, raster);
}

std::vector<std::string> dot_keeping_options() {
    return {"print-scaling=none", "fit-to-page=false", "Resolution=600dpi"};
}

bool raster_printer(const Preflight& preflight) {
    std::ifstream in(preflight.ppd.empty() ? "/etc/cups/ppd/" + preflight.queue + ".ppd" : preflight.ppd);
    std::string line;
    // Remembers whether a filter line was seen: false is returned only for a description read to
    // its end without one.
    bool filters = false;
    while (std::getline(in, line)) {
        // The prefix matches "*cupsFilter2" lines as well.
        if (line.rfind("*cupsFilter", 0) != 0) continue;
        filters = true;
        if (line.find("vnd.cups-raster") != std::string::npos ||
            line.find("image/pwg-raster") != std::string::npos)
            return true;
    }
    // A description without filters is a PostScript printer; one that cannot be read is left to
    // cupsfilter to judge.
    return !in.eof() || filters;
}

bool run_preflight(const Preflight& preflight, const std::string& document, const std::string& raster,
                   std::string& error) {
    std::vector<std::string> args;
    if (!preflight.ppd.empty()) {
        args = {"-p", preflight.ppd};
    } else {
        args = {"-d", preflight.queue};
    }
    const bool to_raster = raster_printer(preflight);
    args.insert(args.end(),
                {"-m", to_raster ? "application/vnd.cups-raster" : "application/vnd.cups-postscript"});
    // The defaults come first, so the caller's options follow them on the command line.
    std::vector<std::string> options = dot_keeping_options();
    options.insert(options.end(), preflight.options.begin(), preflight.options.end());
    for (const std::string& o : options) args.insert(args.end(), {"-o", o});
    // A name such as "-a.pdf" would be taken for an option; "./-a.pdf" is the same file.
    args.push_back(document.rfind('-', 0) == 0 ? "./" + document : document);
    const std::string log = raster + ".log";
    const int status = run_tool({"cupsfilter", args, raster, log}, false);
    std::error_code ec;
    // On failure file_size returns the largest value, which is above 0, so ec has to be tested as
    // well, and after the call.
    const bool made = std::filesystem::file_size(raster, ec) > 0 && !ec;
    // An exit status of 0 alone is not enough: the output must exist and not be empty, and a
    // raster must start with a sync word. PostScript output skips that last test.
    if (status != 0 || !made || (to_raster && !is_raster_file(raster))) {
        error = "the filters of " + (preflight.ppd.empty() ? "the queue " + preflight.queue : preflight.ppd) +
                " give nothing to print" +
                (status != 0 ? "; cupsfilter exit status " + std::to_string(status) : std::string()) + ":\n" +
                last_messages(log);
        // Removed only after last_messages has read it; a failed removal is ignored.
        std::filesystem::remove(log, ec);
        return false;
    }
    std::filesystem::remove(log, ec);
    return true;
}

}  // namespace dotra::verify
