#include "verify/ImageFiles.h"

#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <functional>

#include "lib/tools/Cancel.h"
#include "lib/tools/FileNames.h"

namespace dotra::verify {

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const {
        if (f) std::fclose(f);
    }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// What the camera sees of a colour pixel: the lightest channel.
inline std::uint8_t grey_of_rgb(unsigned r, unsigned g, unsigned b) {
    return static_cast<std::uint8_t>(std::max({r, g, b}));
}

// Composite over white paper: (value * alpha + 255 * (255 - alpha) + 127) / 255, the division by 255
// done as a multiplication (exact up to 65735).
inline unsigned over_white(unsigned value, unsigned alpha) {
    return ((value * alpha + 255 * (255 - alpha) + 127) * 0x8081u) >> 23;
}

// The camera's grey of rows of pixels, one function per layout: grey and paletted pixels are one byte,
// others their channels. The lightest channel over white is the lightest channel of the pixel, over
// white (the blend keeps the order of values), so a pixel with alpha costs one blend, not three.
void grey_from_grey_alpha(const std::uint8_t* in, std::uint8_t* out, std::size_t n) {
    for (std::size_t x = 0; x < n; ++x)
        out[x] = static_cast<std::uint8_t>(over_white(in[2 * x], in[2 * x + 1]));
}

void grey_from_rgb(const std::uint8_t* in, std::uint8_t* out, std::size_t n) {
    for (std::size_t x = 0; x < n; ++x) out[x] = grey_of_rgb(in[3 * x], in[3 * x + 1], in[3 * x + 2]);
}

void grey_from_rgba(const std::uint8_t* in, std::uint8_t* out, std::size_t n) {
    for (std::size_t x = 0; x < n; ++x) {
        const std::uint8_t* p = in + 4 * x;
        out[x] = static_cast<std::uint8_t>(over_white(grey_of_rgb(p[0], p[1], p[2]), p[3]));
    }
}

// Each dimension and their product against the pixel limit, before anything is allocated: the
// product is formed with overflow checked, so no wrapped size gets past.
bool size_ok(std::uint64_t width, std::uint64_t height, std::string& error) {
    if (width == 0 || height == 0) {
        error = "the picture has no pixels";
        return false;
    }
    std::uint64_t pixels = 0;
    if (width > kMaxPixels || height > kMaxPixels || __builtin_mul_overflow(width, height, &pixels) ||
        pixels > kMaxPixels) {
        error = "the picture is too large (" + std::to_string(width) + " x " + std::to_string(height) +
                " pixels; at most " + std::to_string(kMaxPixels / 1000000) + " Mpixel)";
        return false;
    }
    return true;
}

// a * b * c in size_t; false when it does not fit.
bool checked_size(std::size_t a, std::size_t b, std::size_t c, std::size_t& result) {
    std::size_t ab = 0;
    return !__builtin_mul_overflow(a, b, &ab) && !__builtin_mul_overflow(ab, c, &result);
}

// The size of an open regular file, or nothing (a pipe, a failure).
std::optional<std::uint64_t> regular_file_size(std::FILE* file) {
    struct stat info {};
    if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return static_cast<std::uint64_t>(info.st_size);
}

// The grey page, filled as rows are decoded: its storage grows with the rows (doubling, never past the
// picture), so a file that declares a large picture but ends early costs memory only for what it held.
// While it grows, storage takes at most 1.5 bytes per pixel of the picture.
class RowStore {
  public:
    // whole: the rows are known to be there (a file checked against its size): the page is allocated
    // at once.
    RowStore(read::GreyImage& image, std::uint32_t width, std::uint32_t height, bool whole = false)
        : image_(image) {
        image.width = static_cast<int>(width);
        image.height = static_cast<int>(height);
        image.pixels.clear();
        total_ = static_cast<std::size_t>(width) * height;
        if (whole) image.pixels.reserve(total_);
    }

    // Row y (0-based) and every row before it exist, white where not yet written. Null (and error set)
    // when there is no memory for them.
    std::uint8_t* row(std::size_t y, std::string& error) {
        const std::size_t width = static_cast<std::size_t>(image_.width);
        const std::size_t need = (y + 1) * width;
        if (need > image_.pixels.size()) {
            try {
                if (need > image_.pixels.capacity())
                    image_.pixels.reserve(std::min(total_, std::max(need, 2 * image_.pixels.capacity())));
                image_.pixels.resize(need, 255);
            } catch (const std::bad_alloc&) {
                error = "not enough memory for the picture";
                return nullptr;
            }
        }
        return image_.pixels.data() + y * width;
    }

    // Every row exists (a picture whose last rows were blank).
    bool complete(std::string& error) {
        return image_.height == 0 || row(static_cast<std::size_t>(image_.height) - 1, error) != nullptr;
    }

  private:
    read::GreyImage& image_;
    std::size_t total_ = 0;
};

// ---------------------------------------------------------------------------------------------------
// PNG

struct PngError {
    std::jmp_buf jump;
    char message[200] = "";
};

void png_error_handler(png_structp png, png_const_charp message) {
    auto* e = static_cast<PngError*>(png_get_error_ptr(png));
    std::snprintf(e->message, sizeof e->message, "%s", message);
    std::longjmp(e->jump, 1);
}

void png_warning_handler(png_structp, png_const_charp) {}

// Deflate turns one byte into at most 1032: a PNG smaller than its data over that cannot be whole.
constexpr std::uint64_t kDeflateRatio = 1032;

// Interlaced pictures are decoded whole at 4 bytes a pixel: they are read up to this size only.
constexpr std::uint64_t kMaxInterlacedPixels = 100'000'000;

// How the rows of a PNG arrive once transformed: 8 bits a sample (16-bit samples keep their high
// byte, smaller ones are unpacked, grey scaled up to 0-255), grey or RGB with alpha only where the
// picture has transparency, and paletted pictures as their indices, with the grey of every index.
struct PngLayout {
    int channels = 1;
    bool palette = false;
    std::uint8_t palette_grey[256] = {};  // indices past the palette are black, as libpng expands them
};

PngLayout png_layout(png_structp png, png_infop info) {
    PngLayout layout;
    const int colour = png_get_color_type(png, info);
    const bool transparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    png_set_strip_16(png);
    png_set_packing(png);
    if (colour == PNG_COLOR_TYPE_PALETTE) {
        layout.palette = true;
        png_colorp colours = nullptr;
        int count = 0;
        png_get_PLTE(png, info, &colours, &count);
        png_bytep alpha = nullptr;
        int alphas = 0;
        if (transparency) png_get_tRNS(png, info, &alpha, &alphas, nullptr);
        for (int k = 0; k < std::min(count, 256); ++k) {
            const unsigned a = k < alphas ? alpha[k] : 255;
            layout.palette_grey[k] = static_cast<std::uint8_t>(
                over_white(grey_of_rgb(colours[k].red, colours[k].green, colours[k].blue), a));
        }
        return layout;
    }
    const bool grey = colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_GRAY_ALPHA;
    if (grey) png_set_expand_gray_1_2_4_to_8(png);
    if (transparency) png_set_tRNS_to_alpha(png);
    const bool alpha = transparency || (colour & PNG_COLOR_MASK_ALPHA) != 0;
    layout.channels = (grey ? 1 : 3) + (alpha ? 1 : 0);
    return layout;
}

// A PNG file being read: its header first, then its rows. libpng reports errors by a jump, so each
// step that calls it sets the jump of its own.
class PngFile {
  public:
    PngFile() = default;
    PngFile(const PngFile&) = delete;
    PngFile& operator=(const PngFile&) = delete;
    ~PngFile() {
        if (png_) png_destroy_read_struct(&png_, info_ ? &info_ : nullptr, nullptr);
    }

    // The header: the page's size and resolution. False (error set) for a picture this does not read.
    bool open(const std::string& path, PageImage& page, std::string& error);
    // Rows arrive one after the other (not in passes over the whole picture).
    bool in_order() const { return passes_ == 1; }
    // The picture's data over the file's size.
    double expansion() const { return static_cast<double>(stored_) / static_cast<double>(file_size_); }
    // The rows: row(y, error) gives where row y goes (null, error set, when there is no memory for it);
    // arrived(n) is told every few rows that rows [0, n) are there. False (error set) for a broken file.
    bool rows(const std::function<std::uint8_t*(std::size_t, std::string&)>& row,
              const std::function<void(int)>& arrived, std::string& error);

  private:
    File file_;
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
    PngError e_;
    PngLayout layout_;
    int passes_ = 1;
    png_uint_32 width_ = 0, height_ = 0;
    std::size_t row_bytes_ = 0, stored_ = 0;
    std::uint64_t file_size_ = 0;
};

bool PngFile::open(const std::string& path, PageImage& page, std::string& error) {
    file_.reset(std::fopen(path.c_str(), "rb"));
    if (!file_) {
        error = "cannot open the file";
        return false;
    }
    file_size_ = regular_file_size(file_.get()).value_or(UINT64_MAX);
    png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, &e_, png_error_handler, png_warning_handler);
    info_ = png_ ? png_create_info_struct(png_) : nullptr;
    if (!png_ || !info_) {
        error = "out of memory";
        return false;
    }
    if (setjmp(e_.jump)) {
        error = std::string("broken PNG: ") + e_.message;
        return false;
    }
    png_init_io(png_, file_.get());
    png_set_user_limits(png_, 0x7fffffff, 0x7fffffff);
    // No ancillary chunk (text, ICC profile, ...) may take more than 8 MB uncompressed.
    png_set_chunk_malloc_max(png_, 8u << 20);
    png_read_info(png_, info_);
    width_ = png_get_image_width(png_, info_);
    height_ = png_get_image_height(png_, info_);
    if (!size_ok(width_, height_, error)) return false;
    // The image data as stored (before any transformation), a filter byte a row.
    if (!checked_size(png_get_rowbytes(png_, info_) + 1, height_, 1, stored_) ||
        stored_ / kDeflateRatio > file_size_) {
        error = "broken PNG: the file is too small for a picture of " + std::to_string(width_) + " x " +
                std::to_string(height_) + " pixels (truncated?)";
        return false;
    }
    layout_ = png_layout(png_, info_);
    passes_ = png_set_interlace_handling(png_);
    png_read_update_info(png_, info_);
    png_uint_32 xres = 0, yres = 0;
    int unit = 0;
    if (png_get_pHYs(png_, info_, &xres, &yres, &unit) && unit == PNG_RESOLUTION_METER && xres > 0)
        page.dpi = xres * 0.0254;
    if (passes_ > 1 && static_cast<std::uint64_t>(width_) * height_ > kMaxInterlacedPixels) {
        error = "interlaced PNG pictures are read up to " + std::to_string(kMaxInterlacedPixels / 1000000) +
                " Mpixel; this one has " + std::to_string(width_) + " x " + std::to_string(height_);
        return false;
    }
    row_bytes_ = png_get_rowbytes(png_, info_);
    if (row_bytes_ != static_cast<std::size_t>(width_) * layout_.channels) {
        error = "broken PNG: unexpected row size";
        return false;
    }
    page.image.width = static_cast<int>(width_);
    page.image.height = static_cast<int>(height_);
    return true;
}

bool PngFile::rows(const std::function<std::uint8_t*(std::size_t, std::string&)>& row,
                   const std::function<void(int)>& arrived, std::string& error) {
    std::vector<png_byte> buffer;
    if (setjmp(e_.jump)) {
        error = std::string("broken PNG: ") + e_.message;
        return false;
    }
    // A grey row is decoded straight into the page; the others through one row of their own.
    const bool direct = layout_.channels == 1 && !layout_.palette;
    const png_uint_32 width = width_;
    auto store_row = [&](const png_byte* in, std::uint8_t* out) {
        if (layout_.palette)
            for (png_uint_32 x = 0; x < width; ++x) out[x] = layout_.palette_grey[in[x]];
        else if (layout_.channels == 2)
            grey_from_grey_alpha(in, out, width);
        else if (layout_.channels == 3)
            grey_from_rgb(in, out, width);
        else if (layout_.channels == 4)
            grey_from_rgba(in, out, width);
    };
    if (passes_ > 1) {
        // Interlaced: every pass fills in rows of the whole picture, so it is read whole.
        try {
            buffer.resize(row_bytes_ * height_);
        } catch (const std::bad_alloc&) {
            error = "not enough memory for the interlaced picture";
            return false;
        }
        for (int pass = 0; pass < passes_; ++pass)
            for (png_uint_32 y = 0; y < height_; ++y)
                png_read_row(png_, buffer.data() + y * row_bytes_, nullptr);
        for (png_uint_32 y = 0; y < height_; ++y) {
            std::uint8_t* out = row(y, error);
            if (!out) return false;
            if (direct)
                std::copy_n(buffer.data() + y * row_bytes_, width, out);
            else
                store_row(buffer.data() + y * row_bytes_, out);
        }
    } else {
        if (!direct) buffer.resize(row_bytes_);
        constexpr png_uint_32 kRowsTold = 32;  // rows between two counts
        for (png_uint_32 y = 0; y < height_; ++y) {
            std::uint8_t* out = row(y, error);
            if (!out) return false;
            png_read_row(png_, direct ? out : buffer.data(), nullptr);
            if (!direct) store_row(buffer.data(), out);
            if ((y + 1) % kRowsTold == 0) arrived(static_cast<int>(y + 1));
        }
    }
    arrived(static_cast<int>(height_));
    png_read_end(png_, nullptr);
    return true;
}

// The page's pixels, white. Allocating a page of many Mpixel is mostly the system mapping its memory
// a fault at a time; asked to map it all at once, it does so faster.
void allocate_page(std::vector<std::uint8_t>& pixels, std::size_t size) {
    pixels.reserve(size);
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto base = reinterpret_cast<std::uintptr_t>(pixels.data());
    const std::uintptr_t start = (base + page - 1) / page * page, end = (base + size) / page * page;
    if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_POPULATE_WRITE);
    pixels.assign(size, 255);
}

// A picture whose data is more than this many times its file (most of it blank) is decoded before it
// is read, growing as its rows come, rather than allocated whole first: a cut or forged file then
// costs memory only for what it holds.
constexpr double kMostExpansionAsItLoads = 64;

std::optional<PageImage> read_png(const std::string& path, std::string& error, bool as_it_loads) {
    auto file = std::make_unique<PngFile>();
    PageImage page;
    if (!file->open(path, page, error)) return std::nullopt;
    const std::uint32_t width = static_cast<std::uint32_t>(page.image.width);
    const std::uint32_t height = static_cast<std::uint32_t>(page.image.height);
    if (as_it_loads && file->in_order() && file->expansion() <= kMostExpansionAsItLoads) {
        try {
            allocate_page(page.image.pixels, static_cast<std::size_t>(width) * height);
        } catch (const std::bad_alloc&) {
            error = "not enough memory for the picture";
            return std::nullopt;
        }
        // The rows go straight into the page's pixels, which stay where they are while the page moves.
        std::uint8_t* pixels = page.image.pixels.data();
        page.loading = std::make_shared<PageLoading>(
            [file = std::shared_ptr<PngFile>(std::move(file)), pixels, width](read::RowFeed& feed) {
                std::string stopped;
                file->rows([&](std::size_t y, std::string&) { return pixels + y * width; },
                           [&](int rows) { feed.arrived(rows); }, stopped);
                return stopped;
            });
        return page;
    }
    RowStore store(page.image, width, height);
    if (!file->rows([&](std::size_t y, std::string& e) { return store.row(y, e); }, [](int) {}, error))
        return std::nullopt;
    return page;
}

// ---------------------------------------------------------------------------------------------------
// JPEG

struct JpegError {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX] = "";
    int warnings = 0;
};

void jpeg_error_exit(j_common_ptr info) {
    auto* e = reinterpret_cast<JpegError*>(info->err);
    (*info->err->format_message)(info, e->message);
    std::longjmp(e->jump, 1);
}

void jpeg_message(j_common_ptr info, int level) {
    if (level < 0) {
        auto* e = reinterpret_cast<JpegError*>(info->err);
        if (e->warnings++ == 0) (*info->err->format_message)(info, e->message);
    }
}

// Pixels a byte of Huffman-coded JPEG can carry at most: one bit per 8 x 8 block (the DC code of a
// progressive first scan), so 512, with a margin.
constexpr std::uint64_t kJpegPixelsPerByte = 1024;
// Samples (pixels x components) of the largest progressive picture read: 200 MB of coefficients.
constexpr std::uint64_t kMaxProgressiveSamples = 100'000'000;
// libjpeg's own memory for everything but a progressive picture's coefficients.
constexpr std::uint64_t kJpegWorkingMemory = 64u << 20;

std::optional<PageImage> read_jpeg(const std::string& path, std::string& error) {
    File file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        error = "cannot open the file";
        return std::nullopt;
    }
    const std::uint64_t file_size = regular_file_size(file.get()).value_or(UINT64_MAX);
    jpeg_decompress_struct info;
    JpegError e;
    info.err = jpeg_std_error(&e.manager);
    e.manager.error_exit = jpeg_error_exit;
    e.manager.emit_message = jpeg_message;
    PageImage page;
    std::vector<JSAMPLE> row;
    if (setjmp(e.jump)) {
        jpeg_destroy_decompress(&info);
        error = std::string("broken JPEG: ") + e.message;
        return std::nullopt;
    }
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file.get());
    jpeg_read_header(&info, TRUE);
    auto refuse = [&](std::string message) -> std::optional<PageImage> {
        jpeg_destroy_decompress(&info);
        error = std::move(message);
        return std::nullopt;
    };
    // Everything is decided from the header, before the decoder allocates anything for the picture.
    if (!size_ok(info.image_width, info.image_height, error)) return refuse(error);
    const std::uint64_t pixels = static_cast<std::uint64_t>(info.image_width) * info.image_height;
    const std::uint64_t samples = pixels * static_cast<unsigned>(std::max(1, info.num_components));
    // Huffman coding spends at least one bit on every 8 x 8 block: a smaller file cannot hold the picture.
    if (!info.arith_code && pixels / kJpegPixelsPerByte > file_size)
        return refuse("broken JPEG: the file is too small for a picture of " +
                      std::to_string(info.image_width) + " x " + std::to_string(info.image_height) +
                      " pixels (truncated?)");
    // A progressive picture is decoded from coefficients of the whole picture, 2 bytes a sample.
    const bool whole = jpeg_has_multiple_scans(&info);
    if (whole && samples > kMaxProgressiveSamples)
        return refuse("progressive JPEG pictures are read up to " +
                      std::to_string(kMaxProgressiveSamples / 1000000) + " million samples; this one has " +
                      std::to_string(info.image_width) + " x " + std::to_string(info.image_height) +
                      " pixels of " + std::to_string(info.num_components) + " components");
    info.mem->max_memory_to_use = static_cast<long>(kJpegWorkingMemory + (whole ? 2 * samples : 0));
    const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    info.out_color_space = cmyk ? JCS_CMYK : info.num_components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    if (info.density_unit == 1 && info.X_density > 0) page.dpi = info.X_density;
    if (info.density_unit == 2 && info.X_density > 0) page.dpi = info.X_density * 2.54;
    jpeg_start_decompress(&info);
    if (!size_ok(info.output_width, info.output_height, error)) return refuse(error);
    const int channels = info.output_components;
    if (channels != 1 && channels != 3 && channels != 4) return refuse("broken JPEG: unexpected channels");
    // Adobe writes CMYK JPEG inverted (0 = full ink).
    const bool inverted = cmyk && info.saw_Adobe_marker;
    RowStore store(page.image, info.output_width, info.output_height);
    // Grey rows are decoded straight into the page.
    if (channels > 1)
        row.resize(static_cast<std::size_t>(info.output_width) * static_cast<std::size_t>(channels));
    while (info.output_scanline < info.output_height) {
        const JDIMENSION y = info.output_scanline;
        std::uint8_t* out = store.row(y, error);
        if (!out) return refuse(error);
        JSAMPROW rows[1] = {channels == 1 ? out : row.data()};
        if (jpeg_read_scanlines(&info, rows, 1) != 1) return refuse("broken JPEG: a row cannot be read");
        if (channels == 3) {
            grey_from_rgb(row.data(), out, info.output_width);
        } else if (channels == 4) {
            for (JDIMENSION x = 0; x < info.output_width; ++x) {
                const JSAMPLE k = row[static_cast<std::size_t>(x) * 4 + 3];
                out[x] = static_cast<std::uint8_t>(inverted ? k : 255 - k);
            }
        }
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    if (e.warnings > 0) {
        error = std::string("broken JPEG: ") + e.message;
        return std::nullopt;
    }
    return page;
}

// ---------------------------------------------------------------------------------------------------
// TIFF

void tiff_silent(const char*, const char*, va_list) {}

// The largest block the RGBA reader fills at once (4 bytes a pixel): 64 MB. Tiles beyond it, or beyond
// the picture, are refused; strips beyond it are read in parts.
constexpr std::uint64_t kMaxTiffBlockPixels = 16u << 20;
// The largest single allocation libtiff may make for a page.
constexpr std::uint64_t kMaxTiffAllocation = 512u << 20;

class TiffSource : public PageSource {
  public:
    explicit TiffSource(TIFF* tiff) : tiff_(tiff) { count_ = TIFFNumberOfDirectories(tiff); }
    ~TiffSource() override { TIFFClose(tiff_); }

    std::optional<int> page_count() const override { return count_; }

    std::optional<PageImage> next(std::string& error) override {
        if (done_) return std::nullopt;
        if (cancel_requested()) {
            error = "interrupted by a signal";
            return fail();
        }
        if (!first_ && !TIFFReadDirectory(tiff_)) {
            done_ = true;
            return std::nullopt;
        }
        first_ = false;
        PageImage page;
        std::uint32_t width = 0, height = 0;
        TIFFGetField(tiff_, TIFFTAG_IMAGEWIDTH, &width);
        TIFFGetField(tiff_, TIFFTAG_IMAGELENGTH, &height);
        float xres = 0;
        std::uint16_t unit = RESUNIT_INCH;
        if (TIFFGetField(tiff_, TIFFTAG_XRESOLUTION, &xres) && xres > 0) {
            TIFFGetFieldDefaulted(tiff_, TIFFTAG_RESOLUTIONUNIT, &unit);
            if (unit == RESUNIT_INCH) page.dpi = xres;
            if (unit == RESUNIT_CENTIMETER) page.dpi = xres * 2.54;
        }
        if (!size_ok(width, height, error)) return fail();
        RowStore rows(page.image, width, height);
        std::vector<std::uint32_t> raster;
        auto store = [&](std::uint32_t x0, std::uint32_t y0, std::uint32_t w, std::uint32_t h,
                         std::uint32_t stride, std::uint32_t block_rows) {
            // The RGBA reader fills blocks from their bottom row up: a strip over the rows it holds, a tile
            // over its whole height even where the picture ends inside it.
            for (std::uint32_t r = 0; r < h; ++r) {
                const std::uint32_t y = y0 + r;
                if (y >= height) continue;
                const std::uint32_t* src =
                    raster.data() + static_cast<std::size_t>(block_rows - 1 - r) * stride;
                std::uint8_t* out = rows.row(y, error);
                if (!out) return false;
                for (std::uint32_t c = 0; c < w && x0 + c < width; ++c) {
                    const std::uint32_t p = src[c];
                    const unsigned a = TIFFGetA(p);
                    out[x0 + c] = grey_of_rgb(over_white(TIFFGetR(p), a), over_white(TIFFGetG(p), a),
                                              over_white(TIFFGetB(p), a));
                }
            }
            return true;
        };
        auto allocate_raster = [&](std::uint64_t pixels) {
            try {
                raster.resize(static_cast<std::size_t>(pixels));
                return true;
            } catch (const std::bad_alloc&) {
                error = "not enough memory for the picture";
                return false;
            }
        };
        if (const auto grey = grey_rows(); grey) {
            // Grey of 8 bits in strips: decoded row by row straight into the page.
            for (std::uint32_t y = 0; y < height; ++y) {
                std::uint8_t* out = rows.row(y, error);
                if (!out) return fail();
                if (TIFFReadScanline(tiff_, out, y, 0) < 0) {
                    error = "broken TIFF: a strip cannot be read";
                    return fail();
                }
                if (*grey == PHOTOMETRIC_MINISWHITE)
                    for (std::uint32_t x = 0; x < width; ++x)
                        out[x] = static_cast<std::uint8_t>(255 - out[x]);
            }
        } else if (TIFFIsTiled(tiff_)) {
            std::uint32_t tw = 0, th = 0;
            TIFFGetField(tiff_, TIFFTAG_TILEWIDTH, &tw);
            TIFFGetField(tiff_, TIFFTAG_TILELENGTH, &th);
            // A tile needs not be larger than the picture rounded up to whole 16 pixels.
            const auto fits = [](std::uint32_t tile, std::uint32_t side) {
                return tile > 0 && tile <= (static_cast<std::uint64_t>(side) + 15) / 16 * 16;
            };
            if (!fits(tw, width) || !fits(th, height) ||
                static_cast<std::uint64_t>(tw) * th > kMaxTiffBlockPixels) {
                error =
                    "broken TIFF: bad tile size (" + std::to_string(tw) + " x " + std::to_string(th) + ")";
                return fail();
            }
            if (!allocate_raster(static_cast<std::uint64_t>(tw) * th)) return fail();
            for (std::uint32_t y = 0; y < height; y += th)
                for (std::uint32_t x = 0; x < width; x += tw) {
                    if (!TIFFReadRGBATile(tiff_, x, y, raster.data())) {
                        error = "broken TIFF: a tile cannot be read";
                        return fail();
                    }
                    if (!store(x, y, tw, std::min(th, height - y), tw, th)) return fail();
                }
        } else {
            std::uint32_t rows_per_strip = height;
            TIFFGetFieldDefaulted(tiff_, TIFFTAG_ROWSPERSTRIP, &rows_per_strip);
            rows_per_strip = std::clamp<std::uint32_t>(rows_per_strip, 1, height);
            // Whole strips at a time while they are small; a larger strip in parts of rows.
            const std::uint32_t most =
                static_cast<std::uint32_t>(std::max<std::uint64_t>(1, kMaxTiffBlockPixels / width));
            const std::uint32_t block = rows_per_strip <= most ? rows_per_strip : most;
            if (!allocate_raster(static_cast<std::uint64_t>(width) * block)) return fail();
            char message[1024] = "";
            TIFFRGBAImage reader;
            if (!TIFFRGBAImageOK(tiff_, message) || !TIFFRGBAImageBegin(&reader, tiff_, 0, message)) {
                error = std::string("broken TIFF: ") + message;
                return fail();
            }
            for (std::uint32_t y = 0; y < height; y += block) {
                const std::uint32_t n = std::min(block, height - y);
                reader.row_offset = static_cast<int>(y);
                reader.col_offset = 0;
                if (!TIFFRGBAImageGet(&reader, raster.data(), width, n)) {
                    TIFFRGBAImageEnd(&reader);
                    error = "broken TIFF: a strip cannot be read";
                    return fail();
                }
                if (!store(0, y, width, n, width, n)) {
                    TIFFRGBAImageEnd(&reader);
                    return fail();
                }
            }
            TIFFRGBAImageEnd(&reader);
        }
        if (!rows.complete(error)) return fail();
        return page;
    }

  private:
    std::optional<PageImage> fail() {
        done_ = true;
        return std::nullopt;
    }
    // The photometric of a page of one 8-bit grey sample a pixel in strips, which is read as it is
    // stored; nothing for every other kind, which goes through the RGBA reader.
    std::optional<std::uint16_t> grey_rows() const {
        std::uint16_t samples = 1, bits = 1, photometric = 0, compression = COMPRESSION_NONE,
                      format = SAMPLEFORMAT_UINT;
        TIFFGetFieldDefaulted(tiff_, TIFFTAG_SAMPLESPERPIXEL, &samples);
        TIFFGetFieldDefaulted(tiff_, TIFFTAG_SAMPLEFORMAT, &format);
        TIFFGetFieldDefaulted(tiff_, TIFFTAG_BITSPERSAMPLE, &bits);
        TIFFGetFieldDefaulted(tiff_, TIFFTAG_COMPRESSION, &compression);
        if (!TIFFGetField(tiff_, TIFFTAG_PHOTOMETRIC, &photometric)) return std::nullopt;
        if (TIFFIsTiled(tiff_) || samples != 1 || bits != 8 || format != SAMPLEFORMAT_UINT ||
            compression == COMPRESSION_OJPEG ||
            (photometric != PHOTOMETRIC_MINISBLACK && photometric != PHOTOMETRIC_MINISWHITE))
            return std::nullopt;
        return photometric;
    }
    TIFF* tiff_;
    int count_ = 0;
    bool first_ = true, done_ = false;
};

class SinglePage : public PageSource {
  public:
    explicit SinglePage(PageImage page) : page_(std::move(page)) {}
    std::optional<int> page_count() const override { return 1; }
    std::optional<PageImage> next(std::string&) override {
        if (done_) return std::nullopt;
        done_ = true;
        return std::move(page_);
    }

  private:
    PageImage page_;
    bool done_ = false;
};

class PnmSource : public PageSource {
  public:
    explicit PnmSource(File file) : file_(std::move(file)) {}
    std::optional<PageImage> next(std::string& error) override {
        if (done_) return std::nullopt;
        if (cancel_requested()) {
            error = "interrupted by a signal";
            done_ = true;
            return std::nullopt;
        }
        auto page = read_pnm(file_.get(), error);
        if (!page) done_ = true;
        return page;
    }

  private:
    File file_;
    bool done_ = false;
};

// ---------------------------------------------------------------------------------------------------
// PNM

bool pnm_token(std::FILE* in, std::string& token) {
    token.clear();
    int c = std::fgetc(in);
    while (c != EOF) {
        if (c == '#') {
            while (c != EOF && c != '\n') c = std::fgetc(in);
        } else if (!std::isspace(c)) {
            break;
        }
        c = std::fgetc(in);
    }
    while (c != EOF && !std::isspace(c) && token.size() < 64) {
        token += static_cast<char>(c);
        c = std::fgetc(in);
    }
    return !token.empty();
}

// A decimal number of at most 12 digits (no sign, no other characters).
bool pnm_digits(const std::string& token, std::uint64_t& value) {
    if (token.empty() || token.size() > 12 ||
        !std::all_of(token.begin(), token.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    value = std::stoull(token);
    return true;
}

bool pnm_number(std::FILE* in, std::uint64_t& value) {
    std::string token;
    return pnm_token(in, token) && pnm_digits(token, value);
}

// The channels a PAM tuple type has; 0 for a type this does not read.
std::uint64_t tuple_depth(const std::string& type) {
    if (type == "BLACKANDWHITE" || type == "GRAYSCALE") return 1;
    if (type == "BLACKANDWHITE_ALPHA" || type == "GRAYSCALE_ALPHA") return 2;
    if (type == "RGB") return 3;
    if (type == "RGB_ALPHA" || type == "CMYK") return 4;
    return 0;
}

}  // namespace

std::optional<PageImage> read_pnm(std::FILE* in, std::string& error, bool whole) {
    int c = std::fgetc(in);
    while (c != EOF && std::isspace(c)) c = std::fgetc(in);
    if (c == EOF) return std::nullopt;
    const int kind = std::fgetc(in);
    if (c != 'P' || kind < '4' || kind > '7') {
        error = "not a binary PNM picture";
        return std::nullopt;
    }
    std::uint64_t width = 0, height = 0, max_value = 1, depth = 1;
    bool cmyk = false;
    if (kind == '7') {
        std::string word, type;
        bool broken = false;
        while (pnm_token(in, word) && word != "ENDHDR") {
            std::string value;
            if (!pnm_token(in, value)) break;
            if (word == "WIDTH") broken |= !pnm_digits(value, width);
            if (word == "HEIGHT") broken |= !pnm_digits(value, height);
            if (word == "DEPTH") broken |= !pnm_digits(value, depth);
            if (word == "MAXVAL") broken |= !pnm_digits(value, max_value);
            if (word == "TUPLTYPE") type = value;
        }
        if (broken || word != "ENDHDR" || depth < 1 || depth > 4) {
            error = "broken PAM header";
            return std::nullopt;
        }
        // The tuple type says what the channels are: it must have as many as DEPTH gives.
        if (!type.empty() && tuple_depth(type) != depth) {
            error = "broken PAM header: TUPLTYPE " + type + " does not have DEPTH " + std::to_string(depth);
            return std::nullopt;
        }
        cmyk = type == "CMYK";
    } else {
        if (!pnm_number(in, width) || !pnm_number(in, height) ||
            (kind != '4' && !pnm_number(in, max_value))) {
            error = "broken PNM header";
            return std::nullopt;
        }
        depth = kind == '6' ? 3 : 1;
    }
    if (max_value != 1 && max_value != 255 && max_value != 65535) {
        error = "PNM pictures with a maximum value of " + std::to_string(max_value) + " are not read";
        return std::nullopt;
    }
    if (!size_ok(width, height, error)) return std::nullopt;
    const bool bits = kind == '4';
    const std::size_t sample = max_value == 65535 ? 2 : 1;
    std::size_t row_bytes = 0;
    if (bits)
        row_bytes = static_cast<std::size_t>((width + 7) / 8);
    else if (!checked_size(static_cast<std::size_t>(width), static_cast<std::size_t>(depth), sample,
                           row_bytes)) {
        error = "the picture is too large";
        return std::nullopt;
    }
    // A file holds its rows uncompressed: one shorter than them is cut short, and nothing is allocated
    // for rows that are not there. (A pipe is read as it comes.)
    const auto size = regular_file_size(in);
    if (size) {
        const long at = std::ftell(in);
        std::size_t raster = 0;
        if (at < 0 || !checked_size(row_bytes, static_cast<std::size_t>(height), 1, raster) ||
            raster > *size - std::min<std::uint64_t>(*size, static_cast<std::uint64_t>(at))) {
            error = "the picture ends early (truncated file)";
            return std::nullopt;
        }
    }
    PageImage page;
    // A file checked above holds its rows (and a trusted writer sends them): the page is allocated at once.
    RowStore store(page.image, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                   whole || size.has_value());
    // Rows of one byte a sample (8-bit grey the most common) are read straight into the page; 16-bit
    // samples keep their high byte and the samples of a maximum of 1 become 0 or 255 before the grey is
    // taken.
    const bool direct = !bits && depth == 1 && sample == 1 && max_value == 255;
    const std::size_t width_px = static_cast<std::size_t>(width);
    std::vector<std::uint8_t> row(direct ? 0 : row_bytes);
    for (std::uint64_t y = 0; y < height; ++y) {
        std::uint8_t* out = store.row(static_cast<std::size_t>(y), error);
        if (!out) return std::nullopt;
        std::uint8_t* src = direct ? out : row.data();
        if (std::fread(src, 1, row_bytes, in) != row_bytes) {
            error = "the picture ends early (truncated file)";
            return std::nullopt;
        }
        if (direct) continue;
        if (bits) {
            for (std::size_t x = 0; x < width_px; ++x) out[x] = (src[x / 8] >> (7 - x % 8)) & 1 ? 0 : 255;
            continue;
        }
        const std::size_t samples = width_px * static_cast<std::size_t>(depth);
        if (sample == 2)
            for (std::size_t i = 0; i < samples; ++i) src[i] = src[2 * i];
        if (max_value == 1)
            for (std::size_t i = 0; i < samples; ++i) src[i] = src[i] ? 255 : 0;
        if (depth == 1)
            std::copy_n(src, width_px, out);
        else if (depth == 2)
            grey_from_grey_alpha(src, out, width_px);
        else if (cmyk)
            for (std::size_t x = 0; x < width_px; ++x)
                out[x] = static_cast<std::uint8_t>(255 - src[4 * x + 3]);
        else if (depth == 3)
            grey_from_rgb(src, out, width_px);
        else
            grey_from_rgba(src, out, width_px);
    }
    return page;
}

FileKind sniff_file(const std::string& path) {
    File file(std::fopen(path.c_str(), "rb"));
    if (!file) return FileKind::unknown;
    unsigned char head[8] = {};
    const std::size_t n = std::fread(head, 1, sizeof head, file.get());
    if (n >= 8 && std::memcmp(head, "\x89PNG\r\n\x1a\n", 8) == 0) return FileKind::png;
    if (n >= 4 && (std::memcmp(head, "II*\0", 4) == 0 || std::memcmp(head, "MM\0*", 4) == 0))
        return FileKind::tiff;
    if (n >= 3 && head[0] == 0xff && head[1] == 0xd8 && head[2] == 0xff) return FileKind::jpeg;
    if (n >= 2 && head[0] == 'P' && head[1] >= '4' && head[1] <= '7') return FileKind::pnm;
    if (n >= 5 && std::memcmp(head, "%PDF-", 5) == 0) return FileKind::pdf;
    if (n >= 2 && std::memcmp(head, "%!", 2) == 0) return FileKind::postscript;
    if (n >= 4 && std::memcmp(head, "\xc5\xd0\xd3\xc6", 4) == 0) return FileKind::postscript;  // DOS EPS
    return FileKind::unknown;
}

std::unique_ptr<PageSource> open_picture(const std::string& path, FileKind kind, std::string& error,
                                         bool as_it_loads) {
    switch (kind) {
        case FileKind::png:
            if (auto page = read_png(path, error, as_it_loads))
                return std::make_unique<SinglePage>(std::move(*page));
            return nullptr;
        case FileKind::jpeg:
            if (auto page = read_jpeg(path, error)) return std::make_unique<SinglePage>(std::move(*page));
            return nullptr;
        case FileKind::tiff: {
            TIFFSetErrorHandler(tiff_silent);
            TIFFSetWarningHandler(tiff_silent);
            TIFFOpenOptions* tiff_options = TIFFOpenOptionsAlloc();
            if (!tiff_options) {
                error = "out of memory";
                return nullptr;
            }
            TIFFOpenOptionsSetMaxSingleMemAlloc(tiff_options, static_cast<tmsize_t>(kMaxTiffAllocation));
            TIFF* tiff = TIFFOpenExt(path.c_str(), "r", tiff_options);
            TIFFOpenOptionsFree(tiff_options);
            if (!tiff) {
                error = "broken TIFF: the file cannot be opened as TIFF";
                return nullptr;
            }
            return std::make_unique<TiffSource>(tiff);
        }
        case FileKind::pnm: {
            File file(std::fopen(path.c_str(), "rb"));
            if (!file) {
                error = "cannot open the file";
                return nullptr;
            }
            return std::make_unique<PnmSource>(std::move(file));
        }
        default: error = "not a picture"; return nullptr;
    }
}

namespace {

bool write_png_file(std::FILE* out, int width, int height, const std::vector<std::uint8_t>& rgb, double dpi,
                    std::string& error);

}  // namespace

// Written under a temporary name beside the map and renamed over it when whole, so an interrupted run
// leaves the previous map.
bool write_png(const std::string& path, int width, int height, const std::vector<std::uint8_t>& rgb,
               double dpi, std::string& error) {
    const std::size_t slash = path.rfind('/');
    const std::string stem = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + "." +
                             path.substr(slash == std::string::npos ? 0 : slash + 1) + ".";
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 256 && fd < 0; ++attempt) {
        temp = stem + make_temp_name("%s");
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    File file(::fdopen(fd, "wb"));
    if (!file) {
        ::close(fd);
        ::unlink(temp.c_str());
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    bool written = write_png_file(file.get(), width, height, rgb, dpi, error);
    if (std::fclose(file.release()) != 0 && written) {
        error = "cannot write " + path;
        written = false;
    }
    if (written && std::rename(temp.c_str(), path.c_str()) != 0) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        written = false;
    }
    if (!written) ::unlink(temp.c_str());
    return written;
}

namespace {

bool write_png_file(std::FILE* out, int width, int height, const std::vector<std::uint8_t>& rgb, double dpi,
                    std::string& error) {
    PngError e;
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, &e, png_error_handler, png_warning_handler);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        if (png) png_destroy_write_struct(&png, nullptr);
        error = "out of memory";
        return false;
    }
    if (setjmp(e.jump)) {
        png_destroy_write_struct(&png, &info);
        error = std::string("cannot write the map: ") + e.message;
        return false;
    }
    png_init_io(png, out);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (dpi > 0) {
        const auto ppm = static_cast<png_uint_32>(dpi / 0.0254 + 0.5);
        png_set_pHYs(png, info, ppm, ppm, PNG_RESOLUTION_METER);
    }
    png_set_compression_level(png, 3);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y)
        png_write_row(png, const_cast<png_bytep>(rgb.data() + static_cast<std::size_t>(y) * width * 3));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    if (std::fflush(out) != 0 || std::ferror(out)) {
        error = "cannot write the map";
        return false;
    }
    return true;
}

}  // namespace

}  // namespace dotra::verify
