#include "verify/ImageFiles.h"

#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>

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

// Composite over white paper.
inline unsigned over_white(unsigned value, unsigned alpha) {
    return (value * alpha + 255 * (255 - alpha) + 127) / 255;
}

bool size_ok(std::uint64_t width, std::uint64_t height, std::string& error) {
    if (width == 0 || height == 0) {
        error = "the picture has no pixels";
        return false;
    }
    if (width * height > kMaxPixels) {
        error = "the picture is too large (" + std::to_string(width) + " x " + std::to_string(height) +
                " pixels; at most " + std::to_string(kMaxPixels / 1000000) + " Mpixel)";
        return false;
    }
    return true;
}

bool allocate(read::GreyImage& image, std::uint64_t width, std::uint64_t height, std::string& error) {
    if (!size_ok(width, height, error)) return false;
    try {
        image.width = static_cast<int>(width);
        image.height = static_cast<int>(height);
        image.pixels.assign(static_cast<std::size_t>(width * height), 255);
    } catch (const std::bad_alloc&) {
        error = "not enough memory for the picture";
        return false;
    }
    return true;
}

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

std::optional<PageImage> read_png(const std::string& path, std::string& error) {
    File file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        error = "cannot open the file";
        return std::nullopt;
    }
    PngError e;
    png_structp png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, &e, png_error_handler, png_warning_handler);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        if (png) png_destroy_read_struct(&png, nullptr, nullptr);
        error = "out of memory";
        return std::nullopt;
    }
    PageImage page;
    std::vector<png_byte> row;
    if (setjmp(e.jump)) {
        png_destroy_read_struct(&png, &info, nullptr);
        error = std::string("broken PNG: ") + e.message;
        return std::nullopt;
    }
    png_init_io(png, file.get());
    png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info), height = png_get_image_height(png, info);
    const int colour = png_get_color_type(png, info);
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_packing(png);
    if (colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    png_uint_32 xres = 0, yres = 0;
    int unit = 0;
    if (png_get_pHYs(png, info, &xres, &yres, &unit) && unit == PNG_RESOLUTION_METER && xres > 0)
        page.dpi = xres * 0.0254;
    if (!allocate(page.image, width, height, error)) {
        png_destroy_read_struct(&png, &info, nullptr);
        return std::nullopt;
    }
    auto store_row = [&](const png_byte* rgba, png_uint_32 y) {
        std::uint8_t* out = page.image.pixels.data() + static_cast<std::size_t>(y) * width;
        for (png_uint_32 x = 0; x < width; ++x) {
            const png_byte* p = &rgba[4 * x];
            out[x] = grey_of_rgb(over_white(p[0], p[3]), over_white(p[1], p[3]), over_white(p[2], p[3]));
        }
    };
    if (passes > 1) {
        // Interlaced: every pass fills in rows of the whole picture, so it is read whole (4 bytes a pixel).
        try {
            row.resize(static_cast<std::size_t>(width) * 4 * height);
        } catch (const std::bad_alloc&) {
            png_destroy_read_struct(&png, &info, nullptr);
            error = "not enough memory for the interlaced picture";
            return std::nullopt;
        }
        for (int pass = 0; pass < passes; ++pass)
            for (png_uint_32 y = 0; y < height; ++y)
                png_read_row(png, row.data() + static_cast<std::size_t>(y) * width * 4, nullptr);
        for (png_uint_32 y = 0; y < height; ++y)
            store_row(row.data() + static_cast<std::size_t>(y) * width * 4, y);
    } else {
        row.resize(static_cast<std::size_t>(width) * 4);
        for (png_uint_32 y = 0; y < height; ++y) {
            png_read_row(png, row.data(), nullptr);
            store_row(row.data(), y);
        }
    }
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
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

std::optional<PageImage> read_jpeg(const std::string& path, std::string& error) {
    File file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        error = "cannot open the file";
        return std::nullopt;
    }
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
    const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    info.out_color_space = cmyk ? JCS_CMYK : info.num_components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    if (info.density_unit == 1 && info.X_density > 0) page.dpi = info.X_density;
    if (info.density_unit == 2 && info.X_density > 0) page.dpi = info.X_density * 2.54;
    jpeg_start_decompress(&info);
    if (!allocate(page.image, info.output_width, info.output_height, error)) {
        jpeg_destroy_decompress(&info);
        return std::nullopt;
    }
    const int channels = info.output_components;
    // Adobe writes CMYK JPEG inverted (0 = full ink).
    const bool inverted = cmyk && info.saw_Adobe_marker;
    row.resize(static_cast<std::size_t>(info.output_width) * channels);
    while (info.output_scanline < info.output_height) {
        const JDIMENSION y = info.output_scanline;
        JSAMPROW rows[1] = {row.data()};
        jpeg_read_scanlines(&info, rows, 1);
        std::uint8_t* out = page.image.pixels.data() + static_cast<std::size_t>(y) * info.output_width;
        for (JDIMENSION x = 0; x < info.output_width; ++x) {
            const JSAMPLE* p = &row[static_cast<std::size_t>(x) * channels];
            if (channels == 1)
                out[x] = p[0];
            else if (channels == 3)
                out[x] = grey_of_rgb(p[0], p[1], p[2]);
            else
                out[x] = static_cast<std::uint8_t>(inverted ? p[3] : 255 - p[3]);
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

class TiffSource : public PageSource {
  public:
    explicit TiffSource(TIFF* tiff) : tiff_(tiff) { count_ = TIFFNumberOfDirectories(tiff); }
    ~TiffSource() override { TIFFClose(tiff_); }

    std::optional<int> page_count() const override { return count_; }

    std::optional<PageImage> next(std::string& error) override {
        if (done_) return std::nullopt;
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
        if (!allocate(page.image, width, height, error)) return fail();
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
                std::uint8_t* out = page.image.pixels.data() + static_cast<std::size_t>(y) * width;
                for (std::uint32_t c = 0; c < w && x0 + c < width; ++c) {
                    const std::uint32_t p = src[c];
                    const unsigned a = TIFFGetA(p);
                    out[x0 + c] = grey_of_rgb(over_white(TIFFGetR(p), a), over_white(TIFFGetG(p), a),
                                              over_white(TIFFGetB(p), a));
                }
            }
        };
        if (TIFFIsTiled(tiff_)) {
            std::uint32_t tw = 0, th = 0;
            TIFFGetField(tiff_, TIFFTAG_TILEWIDTH, &tw);
            TIFFGetField(tiff_, TIFFTAG_TILELENGTH, &th);
            if (tw == 0 || th == 0 || static_cast<std::uint64_t>(tw) * th > kMaxPixels) {
                error = "broken TIFF: bad tile size";
                return fail();
            }
            raster.resize(static_cast<std::size_t>(tw) * th);
            for (std::uint32_t y = 0; y < height; y += th)
                for (std::uint32_t x = 0; x < width; x += tw) {
                    if (!TIFFReadRGBATile(tiff_, x, y, raster.data())) {
                        error = "broken TIFF: a tile cannot be read";
                        return fail();
                    }
                    store(x, y, tw, std::min(th, height - y), tw, th);
                }
        } else {
            std::uint32_t rows_per_strip = height;
            TIFFGetFieldDefaulted(tiff_, TIFFTAG_ROWSPERSTRIP, &rows_per_strip);
            rows_per_strip = std::clamp<std::uint32_t>(rows_per_strip, 1, height);
            raster.resize(static_cast<std::size_t>(width) * rows_per_strip);
            for (std::uint32_t y = 0; y < height; y += rows_per_strip) {
                if (!TIFFReadRGBAStrip(tiff_, y, raster.data())) {
                    error = "broken TIFF: a strip cannot be read";
                    return fail();
                }
                const std::uint32_t rows = std::min(rows_per_strip, height - y);
                store(0, y, width, rows, width, rows);
            }
        }
        return page;
    }

  private:
    std::optional<PageImage> fail() {
        done_ = true;
        return std::nullopt;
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

bool pnm_number(std::FILE* in, std::uint64_t& value) {
    std::string token;
    if (!pnm_token(in, token) || token.size() > 12 ||
        !std::all_of(token.begin(), token.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    value = std::stoull(token);
    return true;
}

}  // namespace

std::optional<PageImage> read_pnm(std::FILE* in, std::string& error) {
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
        std::string word;
        while (pnm_token(in, word) && word != "ENDHDR") {
            std::string value;
            if (!pnm_token(in, value)) break;
            try {
                if (word == "WIDTH") width = std::stoull(value);
                if (word == "HEIGHT") height = std::stoull(value);
                if (word == "DEPTH") depth = std::stoull(value);
                if (word == "MAXVAL") max_value = std::stoull(value);
            } catch (const std::exception&) {
                error = "broken PAM header";
                return std::nullopt;
            }
            if (word == "TUPLTYPE") cmyk = value == "CMYK";
        }
        if (word != "ENDHDR" || depth < 1 || depth > 4) {
            error = "broken PAM header";
            return std::nullopt;
        }
        if (depth == 4 && !cmyk) cmyk = false;  // RGB_ALPHA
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
    PageImage page;
    if (!allocate(page.image, width, height, error)) return std::nullopt;
    const bool bits = kind == '4';
    const std::size_t sample = max_value == 65535 ? 2 : 1;
    const std::size_t row_bytes = bits ? (width + 7) / 8 : static_cast<std::size_t>(width) * depth * sample;
    std::vector<std::uint8_t> row(row_bytes);
    for (std::uint64_t y = 0; y < height; ++y) {
        if (std::fread(row.data(), 1, row_bytes, in) != row_bytes) {
            error = "the picture ends early (truncated file)";
            return std::nullopt;
        }
        std::uint8_t* out = page.image.pixels.data() + static_cast<std::size_t>(y) * width;
        auto at = [&](std::size_t x, std::size_t channel) -> unsigned {
            const std::size_t i = (x * depth + channel) * sample;
            const unsigned v = row[i];
            if (max_value == 1) return v ? 255 : 0;
            return v;  // the high byte of 16-bit samples
        };
        for (std::size_t x = 0; x < width; ++x) {
            if (bits) {
                out[x] = (row[x / 8] >> (7 - x % 8)) & 1 ? 0 : 255;
            } else if (depth == 1) {
                out[x] = static_cast<std::uint8_t>(at(x, 0));
            } else if (depth == 2) {
                out[x] = static_cast<std::uint8_t>(over_white(at(x, 0), at(x, 1)));
            } else if (cmyk) {
                out[x] = static_cast<std::uint8_t>(255 - at(x, 3));
            } else {
                const unsigned a = depth == 4 ? at(x, 3) : 255;
                out[x] =
                    grey_of_rgb(over_white(at(x, 0), a), over_white(at(x, 1), a), over_white(at(x, 2), a));
            }
        }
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

std::unique_ptr<PageSource> open_picture(const std::string& path, FileKind kind, std::string& error) {
    switch (kind) {
        case FileKind::png:
            if (auto page = read_png(path, error)) return std::make_unique<SinglePage>(std::move(*page));
            return nullptr;
        case FileKind::jpeg:
            if (auto page = read_jpeg(path, error)) return std::make_unique<SinglePage>(std::move(*page));
            return nullptr;
        case FileKind::tiff: {
            TIFFSetErrorHandler(tiff_silent);
            TIFFSetWarningHandler(tiff_silent);
            TIFF* tiff = TIFFOpen(path.c_str(), "r");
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

bool write_png(const std::string& path, int width, int height, const std::vector<std::uint8_t>& rgb,
               double dpi, std::string& error) {
    File file(std::fopen(path.c_str(), "wb"));
    if (!file) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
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
    png_init_io(png, file.get());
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
    if (std::fflush(file.get()) != 0 || std::ferror(file.get())) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

}  // namespace dotra::verify
