// Picture files for the verifier: PNG, TIFF (every page of it), JPEG and the PNM family read as grey
// pages, and the map written as PNG.
//
// Colour pictures become grey as a pen's infrared camera sees them: only ink that is dark in every
// channel counts, so each pixel takes the lightest of its red, green and blue (coloured inks, which
// the camera sees through, stay light). CMYK pictures give their black plate.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "pattern/read/DotReader.h"
#include "pattern/read/RowFeed.h"

namespace dotra::verify {

// Largest picture read, in pixels: an A3 page at 1200 dpi (278 Mpixel) fits.
constexpr std::uint64_t kMaxPixels = 400'000'000;

enum class FileKind { png, tiff, jpeg, pnm, pdf, postscript, unknown };

// By the first bytes of the file; unknown when it cannot be read.
FileKind sniff_file(const std::string& path);

// The loading of a page that goes on while it is read: a thread decodes the rest of its rows into the
// page (allocated whole beforehand) and counts them in feed().
class PageLoading {
  public:
    // load(feed) decodes the rows, counting them in feed, and returns why it stopped short ("" when
    // the picture is whole).
    explicit PageLoading(std::function<std::string(read::RowFeed&)> load)
        : thread_([this, load = std::move(load)] {
              error_ = load(feed_);
              feed_.end();
          }) {}
    ~PageLoading() { finish(); }
    PageLoading(const PageLoading&) = delete;
    PageLoading& operator=(const PageLoading&) = delete;

    const read::RowFeed& feed() const { return feed_; }
    // Waits for the end of the loading: why it stopped short of the whole picture, empty when it did not.
    const std::string& finish() {
        if (thread_.joinable()) thread_.join();
        return error_;
    }

  private:
    read::RowFeed feed_;
    std::string error_;
    std::thread thread_;  // last: it starts when the others exist
};

struct PageImage {
    read::GreyImage image;
    double dpi = 0;  // resolution the file gives, 0 when none
    int number = 0;  // the page's number, where the source leaves pages out (0: the one after the last)
    // Set while the rest of the rows are still arriving (a picture opened to be read as it loads); as
    // the last member it ends (the loading thread is joined) before the page is freed.
    std::shared_ptr<PageLoading> loading;
};

// A source of pages, read one at a time.
class PageSource {
  public:
    virtual ~PageSource() = default;
    // The next page; nothing at the end. A page that cannot be read sets error (and ends the source).
    virtual std::optional<PageImage> next(std::string& error) = 0;
    // Pages in all, when known before reading them.
    virtual std::optional<int> page_count() const { return std::nullopt; }
};

// A picture file: PNG, JPEG and PNM give one page, TIFF one per directory. Nothing (and error set)
// when the file is not a picture this reads. as_it_loads: a PNG page may come while its rows are still
// being decoded (PageImage::loading), so that reading it can start at once.
std::unique_ptr<PageSource> open_picture(const std::string& path, FileKind kind, std::string& error,
                                         bool as_it_loads = false);

// One PNM or PAM picture from a stream (P4, P5, P6, P7 with GRAYSCALE, RGB, CMYK and alpha tuples,
// maximum 255 or 65535). Nothing at a clean end of the stream; error set for a broken picture. From a
// pipe, the page grows with the rows that come, unless the writer is known to send the rows it
// declares (whole: Ghostscript rendering for the verifier), when it is allocated at once.
std::optional<PageImage> read_pnm(std::FILE* in, std::string& error, bool whole = false);

// RGB rows (3 bytes a pixel) as PNG, with the resolution recorded. False and error on failure.
bool write_png(const std::string& path, int width, int height, const std::vector<std::uint8_t>& rgb,
               double dpi, std::string& error);

}  // namespace dotra::verify
