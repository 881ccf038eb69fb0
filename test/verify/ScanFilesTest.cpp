// Picture files as scanners write them: read back with their resolution, simulated scans saved as JPEG
// at quality 85 still decode, and broken or oversized files give a clear error.
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>

#include "pattern/read/PageReader.h"
#include "test/pattern/read/SyntheticPage.h"
#include "test/support/TempDir.h"
#include "verify/ImageFiles.h"

namespace dotra {
namespace {

namespace fs = std::filesystem;
using verify::FileKind;

// The value depends on both coordinates and repeats only modulo 256: (10, 5) gives 70 + 15 = 85,
// (40, 0) gives 280 - 256 = 24. Neighbours differ by 7 across and 3 down, so a reader that shifts,
// swaps or pads rows gives other pixels than these.
read::GreyImage gradient_image(int w, int h) {
    read::GreyImage image;
    image.width = w;
    image.height = h;
    // One byte per pixel, rows packed without padding; the writers below rely on this when they
    // step by width from row to row. The cast makes the product a size_t before it can overflow an
    // int.
    image.pixels.resize(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.pixels[static_cast<std::size_t>(y) * w + x] =
                static_cast<std::uint8_t>((x * 7 + y * 3) % 256);
    return image;
}

// Writes a one-channel JPEG through libjpeg's standard file destination, with the resolution in
// the file's density fields. The quality sets how far the pixels may drift from the picture, so
// callers choose between a realistic scan (85) and a near copy (100).
void write_jpeg(const fs::path& path, const read::GreyImage& image, int quality, int dpi) {
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    // The error manager has to be in place before jpeg_create_compress, which may already report
    // through it. The standard one ends the process on a fatal error, so no return codes are
    // looked at here.
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    jpeg_stdio_dest(&info, f);
    info.image_width = static_cast<JDIMENSION>(image.width);
    info.image_height = static_cast<JDIMENSION>(image.height);
    info.input_components = 1;
    info.in_color_space = JCS_GRAYSCALE;
    // The defaults depend on in_color_space, so that is set first; quality and density come after,
    // because this call resets both.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    // Unit 1 means dots per inch. With the default unit 0 the two densities would only give the
    // shape of a pixel, not a resolution.
    info.density_unit = 1;
    info.X_density = info.Y_density = static_cast<UINT16>(dpi);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        // libjpeg takes a pointer to non-const samples although it only reads them when
        // compressing. The loop ends because jpeg_write_scanlines advances next_scanline.
        JSAMPROW row = const_cast<JSAMPROW>(image.pixels.data() +
                                            static_cast<std::size_t>(info.next_scanline) * image.width);
        jpeg_write_scanlines(&info, &row, 1);
    }
    // Finishing writes the last data through f, so the file is closed only after it.
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::fclose(f);
}

// Writes an 8-bit grey TIFF in LZW strips, with the resolution per inch; write_tiled_tiff covers
// the other way a TIFF can arrange its pixels.
void write_tiff(const fs::path& path, const read::GreyImage& image, float dpi) {
    TIFF* t = TIFFOpen(path.c_str(), "w");
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, image.width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, image.height);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    // Strips of 16 rows make a picture of 41 rows three strips, the last with only 9 rows, so a
    // short final strip is read too.
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 16);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    // The tag is passed through variable arguments, where a float arrives as the double that
    // libtiff expects; an int here would be misread.
    TIFFSetField(t, TIFFTAG_XRESOLUTION, dpi);
    TIFFSetField(t, TIFFTAG_YRESOLUTION, dpi);
    TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    // Rows go in order from the top, since compressed strips cannot be written at random.
    for (int y = 0; y < image.height; ++y)
        TIFFWriteScanline(
            t, const_cast<std::uint8_t*>(image.pixels.data() + static_cast<std::size_t>(y) * image.width), y,
            0);
    // Closing writes the directory with the tags, so the file can be read only after this.
    TIFFClose(t);
}

// The same as 16 x 16 tiles (pictures that do not fill their last row and column of tiles).
void write_tiled_tiff(const fs::path& path, const read::GreyImage& image, float dpi) {
    TIFF* t = TIFFOpen(path.c_str(), "w");
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, image.width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, image.height);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(t, TIFFTAG_TILEWIDTH, 16);
    TIFFSetField(t, TIFFTAG_TILELENGTH, 16);
    TIFFSetField(t, TIFFTAG_XRESOLUTION, dpi);
    TIFFSetField(t, TIFFTAG_YRESOLUTION, dpi);
    // The unit is centimetres, so the number passed as dpi is stored unchanged but means dots per
    // centimetre: 200 x 2.54 = 508 per inch, the value a reader has to report.
    TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_CENTIMETER);
    // One buffer of 16 x 16 bytes serves all tiles; the loops below set each of its bytes anew, so
    // nothing is left over from the tile before.
    std::vector<std::uint8_t> tile(256);
    for (int y0 = 0; y0 < image.height; y0 += 16)
        for (int x0 = 0; x0 < image.width; x0 += 16) {
            // A tile is stored at full size even where it hangs over the edge. For 53 x 41 pixels
            // there are 4 x 3 tiles: the last column starts at x = 48 with 5 real pixels and 11 of
            // padding, the last row at y = 32 with 9 real rows and 7 of padding.
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 16; ++x)
                    tile[static_cast<std::size_t>(y) * 16 + x] =
                        x0 + x < image.width && y0 + y < image.height
                            ? image.pixels[static_cast<std::size_t>(y0 + y) * image.width + x0 + x]
                            : 0;
            // libtiff finds the tile from the pixel coordinates of a point in it, here its
            // top-left corner, not from a tile number.
            TIFFWriteTile(t, tile.data(), static_cast<std::uint32_t>(x0), static_cast<std::uint32_t>(y0), 0,
                          0);
        }
    TIFFClose(t);
}

// A grey PNG in seven interlaced passes.
void write_interlaced_png(const fs::path& path, const read::GreyImage& image) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    // No resolution is written to this file, which is why the test expects 0 dpi for it.
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8,
                 PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_ADAM7, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // png_write_image goes over the picture once for each Adam7 pass, so it needs pointers to all
    // rows at once. They point into image.pixels, and nothing is copied.
    std::vector<png_bytep> rows;
    for (int y = 0; y < image.height; ++y)
        rows.push_back(
            const_cast<png_bytep>(image.pixels.data() + static_cast<std::size_t>(y) * image.width));
    png_write_image(png, rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
}

// Takes the path the tests share: the kind comes from sniff_file, the picture is opened, and its
// first page is returned. The result is empty if opening fails or no page comes, with the reason
// left to error. The string is not cleared here, so a test that checks the message after earlier
// calls clears it first.
std::optional<verify::PageImage> load(const fs::path& path, std::string& error) {
    auto source = verify::open_picture(path.string(), verify::sniff_file(path.string()), error);
    if (!source) return std::nullopt;
    return source->next(error);
}

// Reads the whole file unchanged, so that tests can cut it at a chosen byte; the empty braces
// stand for the end-of-stream iterator.
std::string bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The stream is a temporary that closes at the end of the statement, so the file is complete on
// return. An existing file is replaced.
void write_bytes(const fs::path& path, const std::string& data) {
    std::ofstream(path, std::ios::binary) << data;
}

// Writes one picture in six forms, then runs them all through the same checks: kind, resolution,
// size and pixels. The size 53 x 41 is no multiple of 16, so both strips and tiles end in partly
// filled ones.
TEST(ScanFiles, EachFormatGivesItsPixelsAndResolution) {
    test_support::TempDir dir("verify-files");
    const read::GreyImage image = gradient_image(53, 41);
    std::vector<std::uint8_t> rgb;
    // write_png takes three bytes per pixel; equal channels keep the value p whichever channel the
    // reader goes by.
    for (std::uint8_t p : image.pixels) rgb.insert(rgb.end(), {p, p, p});
    std::string error;
    ASSERT_TRUE(verify::write_png((dir.path() / "a.png").string(), 53, 41, rgb, 300, error)) << error;
    write_tiff(dir.path() / "a.tif", image, 1200);
    write_tiled_tiff(dir.path() / "tiles.tif", image, 200);  // per centimetre: 508 dpi
    write_interlaced_png(dir.path() / "interlaced.png", image);
    {
        // The block ends the life of both streams, which flushes and closes the files before they
        // are read below.
        std::ofstream pgm(dir.path() / "a.pgm", std::ios::binary);
        // This header spreads over lines and has a comment in it, while the PPM below puts its
        // header on one line: the parser has to accept both.
        pgm << "P5\n# scan\n53 41\n255\n";
        pgm.write(reinterpret_cast<const char*>(image.pixels.data()),
                  static_cast<std::streamsize>(image.pixels.size()));
        std::ofstream ppm(dir.path() / "a.ppm", std::ios::binary);
        ppm << "P6 53 41 255\n";
        for (std::uint8_t p : image.pixels)
            ppm << static_cast<char>(p) << static_cast<char>(255) << static_cast<char>(p);
    }
    // What one file must give back; a dpi of 0 stands for a file that carries no resolution.
    struct Expect {
        const char* file;
        FileKind kind;
        double dpi;
    };
    for (const Expect e :
         {Expect{"a.png", FileKind::png, 300}, Expect{"a.tif", FileKind::tiff, 1200},
          Expect{"tiles.tif", FileKind::tiff, 508}, Expect{"interlaced.png", FileKind::png, 0},
          Expect{"a.pgm", FileKind::pnm, 0}, Expect{"a.ppm", FileKind::pnm, 0}}) {
        SCOPED_TRACE(e.file);
        EXPECT_EQ(verify::sniff_file((dir.path() / e.file).string()), e.kind);
        const auto page = load(dir.path() / e.file, error);
        // The assertion guards the uses of page that follow; if it fails, the whole test ends and
        // the files after this one are not tried.
        ASSERT_TRUE(page.has_value()) << error;
        // The tolerance is needed because PNG stores whole pixels per metre: 300 dpi is 11811.02
        // and is kept as 11811, which comes back as slightly less than 300.
        EXPECT_NEAR(page->dpi, e.dpi, 0.5);
        // Colour counts as its lightest channel: the green of the PPM does not darken it.
        EXPECT_EQ(page->image.width, 53);
        EXPECT_EQ(page->image.height, 41);
        if (std::string(e.file) == "a.ppm")
            EXPECT_EQ(page->image.pixels, std::vector<std::uint8_t>(image.pixels.size(), 255));
        else
            EXPECT_EQ(page->image.pixels, image.pixels);
    }
}

// Renders a synthetic sheet with scanner-like distortion, passes it through a JPEG file and
// compares each decoded window with the position the sheet itself reports for that pixel. A window
// may fail to decode, within the limit below, but may not decode wrongly.
TEST(ScanFiles, SimulatedScansSavedAsJpegStillDecode) {
    struct Case {
        double rotation, scale, blur, noise, gradient;
    };
    test_support::TempDir dir("verify-jpeg");
    int seed = 11;
    for (const Case c :
         {Case{3.0, 1.02, 0.7, 5, 0.2}, Case{-2.5, 0.98, 0.6, 6, 0.3}, Case{0.8, 1.0, 0.8, 4, 0.15}}) {
        SCOPED_TRACE(::testing::Message() << "rotation " << c.rotation << " scale " << c.scale);
        const test::SyntheticArea area{0, 0, 110, 110, 77000, 88000, 0, 0};
        test::ScanSettings s;
        s.rotation = c.rotation;
        s.scale = c.scale;
        s.blur = c.blur;
        s.noise = c.noise;
        s.gradient = c.gradient;
        // Each case gets its own fixed seed (11, 12, 13), so the cases differ from one another
        // while a rerun gives the same pictures.
        s.seed = static_cast<std::uint32_t>(seed++);
        // The sheet is kept after rendering, since truth_at below needs it to tell what lies under
        // a pixel.
        const test::SyntheticSheet sheet(41, 41, 4, {area}, s);
        write_jpeg(dir.path() / "scan.jpg", sheet.render(), 85, 600);
        std::string error;
        const auto page = load(dir.path() / "scan.jpg", error);
        ASSERT_TRUE(page.has_value()) << error;
        EXPECT_NEAR(page->dpi, 600, 0.5);
        // The resolution comes from the loaded file rather than from a constant, so what the file
        // reader reports is what the page reader works with.
        const read::PageReading r = read::read_page(page->image, {page->dpi});
        std::size_t decoded = 0, wrong = 0;
        for (int row = 0; row < r.rows; ++row)
            for (int col = 0; col < r.cols; ++col) {
                const read::Window& w = r.window(col, row);
                // Windows in other states lower the decoded count but are not counted as wrong.
                if (w.state != read::WindowState::decoded) continue;
                ++decoded;
                const auto [px, py] = r.pixel_of(col, row);
                const auto truth = sheet.truth_at(px, py);
                // A window that decodes where the sheet has no pattern counts as wrong, just like
                // one with a different position.
                wrong += !truth || *truth != (read::Position{w.x, w.y, w.sx, w.sy});
            }
        // In whole numbers 105 x 105 x 99 / 100 is 10914, so at least that many windows have to
        // decode.
        EXPECT_GE(decoded, 105u * 105u * 99 / 100);
        EXPECT_EQ(wrong, 0u);
    }
}

// Damages good files or writes bad ones by hand, and requires of each both no page and a message.
TEST(ScanFiles, BrokenAndOversizedFilesSaySo) {
    test_support::TempDir dir("verify-broken");
    const read::GreyImage image = gradient_image(200, 150);
    std::vector<std::uint8_t> rgb(200 * 150 * 3, 128);
    std::string error;
    ASSERT_TRUE(verify::write_png((dir.path() / "good.png").string(), 200, 150, rgb, 600, error));
    write_jpeg(dir.path() / "good.jpg", image, 85, 600);
    write_tiff(dir.path() / "good.tif", image, 600);
    const std::string png = bytes(dir.path() / "good.png"), jpg = bytes(dir.path() / "good.jpg"),
                      tif = bytes(dir.path() / "good.tif");
    write_bytes(dir.path() / "cut.png", png.substr(0, png.size() / 2));
    // libjpeg by itself only warns about data that end early and fills in the rest of the picture;
    // here an error is required instead.
    write_bytes(dir.path() / "cut.jpg", jpg.substr(0, jpg.size() / 2));
    // A TIFF's header points to its directory, which libtiff writes after the pixels on closing,
    // so the first 300 bytes lack the directory.
    write_bytes(dir.path() / "cut.tif", tif.substr(0, 300));
    // The header promises 200 x 150 = 30000 bytes, and 1000 follow.
    write_bytes(dir.path() / "cut.pgm", "P5 200 150 255\n" + std::string(1000, 'x'));
    write_bytes(dir.path() / "huge.pgm", "P5 30000 30000 255\n" + std::string(10, 'x'));
    // A maximum above 255 means two bytes per sample, and 20 x 10 x 2 = 400 bytes do follow. The
    // length is therefore right, and the refusal has to come from the maximum of 4095.
    write_bytes(dir.path() / "odd.pgm", "P5 20 10 4095\n" + std::string(400, 'x'));
    for (const char* name : {"cut.png", "cut.jpg", "cut.tif", "cut.pgm", "huge.pgm", "odd.pgm"}) {
        SCOPED_TRACE(name);
        // Without this, the message of the file before would satisfy the check for a message
        // below.
        error.clear();
        EXPECT_FALSE(load(dir.path() / name, error).has_value());
        EXPECT_FALSE(error.empty());
    }
    error.clear();
    // The page is ignored because only the message counts here: it has to name the size, not the
    // missing data, although this file has both troubles.
    load(dir.path() / "huge.pgm", error);
    EXPECT_NE(error.find("too large"), std::string::npos) << error;
    write_bytes(dir.path() / "text.txt", "hello");
    // Neither unknown contents nor a missing file is an error for sniff_file; both give unknown,
    // and the .png in the second name does not change that.
    EXPECT_EQ(verify::sniff_file((dir.path() / "text.txt").string()), FileKind::unknown);
    EXPECT_EQ(verify::sniff_file((dir.path() / "missing.png").string()), FileKind::unknown);
}

// A PNG opened to be read as it loads comes at once, its rows still being decoded: once they are all
// there it is the page loaded whole, and a file cut short says what loading it whole says.
TEST(ScanFiles, APngReadAsItLoadsIsThePageLoadedWhole) {
    // Compares two ways of reading the same file: load, which returns a finished page, and open
    // below, whose page carries a loading object that has to be finished first.
    test_support::TempDir dir("verify-as-it-loads");
    test::ScanSettings s;
    s.noise = 6;
    const read::GreyImage image =
        test::SyntheticSheet(40, 60, 3, {{0, 0, 110, 170, 1000, 2000, 0, 0}}, s).render();
    std::vector<std::uint8_t> rgb;
    for (std::uint8_t p : image.pixels) rgb.insert(rgb.end(), {p, p, p});
    std::string error;
    const fs::path png = dir.path() / "page.png", cut = dir.path() / "cut.png";
    ASSERT_TRUE(verify::write_png(png.string(), image.width, image.height, rgb, 600, error)) << error;
    const std::string data = bytes(png);
    // Half the file leaves the header and the first part of the data intact, so opening works and
    // the damage shows only while rows are decoded.
    write_bytes(cut, data.substr(0, data.size() / 2));
    // The last argument asks for the page before its rows are decoded. The source is a local that
    // goes away when this returns, so the page must itself keep alive whatever its decoding still
    // uses.
    auto open = [&](const fs::path& path, std::string& e) {
        auto source = verify::open_picture(path.string(), FileKind::png, e, true);
        return source ? source->next(e) : std::nullopt;
    };
    auto page = open(png, error);
    ASSERT_TRUE(page && page->loading) << error;
    // finish comes before the pixels are compared, because until then rows may still be missing.
    // It returns an empty string on success and the error otherwise.
    EXPECT_EQ(page->loading->finish(), "");
    EXPECT_EQ(page->image.pixels, image.pixels);
    EXPECT_EQ(page->dpi, load(png, error)->dpi);

    std::string whole_error, error_as_it_loads;
    EXPECT_FALSE(load(cut, whole_error).has_value());
    page = open(cut, error_as_it_loads);
    // Even the cut file has to give a page here; its error comes only from finish, not from
    // opening.
    ASSERT_TRUE(page && page->loading) << error_as_it_loads;
    EXPECT_EQ(page->loading->finish(), whole_error);
    // Pins the text as well, since two equal but empty messages would pass the comparison above.
    EXPECT_NE(whole_error.find("broken PNG"), std::string::npos) << whole_error;
}

// Reads every page of the file in a child process; its error (or "read") and how much more memory than
// an idle child it took at its peak, in kB.
struct HostileRead {
    // What the child wrote to its pipe, or "crashed: status" with the wait status if it did not
    // exit with 0.
    std::string outcome;
    long extra_kb = 0;
};

// Runs work in a forked child, collects what it writes to the pipe in outcome, and returns the
// child's peak resident memory, or -1 if no pipe could be made. A crash in work ends only the
// child, so the test goes on and can report it.
long child_peak_kb(const std::function<void(int fd)>& work, std::string& outcome) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        work(fds[1]);
        // _exit skips the exit handlers and stream buffers copied from the parent, so the child
        // does not run the test program's own ending a second time.
        _exit(0);
    }
    // The parent has to close its copy of the writing end before the loop below, or read would
    // never see the end of the data and would wait forever.
    close(fds[1]);
    char buffer[512];
    ssize_t n;
    outcome.clear();
    // The pipe is emptied before the child is waited for: a child blocked on a full pipe could not
    // exit, and the parent would wait for it in vain.
    while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0)
        outcome.append(buffer, static_cast<std::size_t>(n));
    close(fds[0]);
    int status = 0;
    struct rusage usage {};
    // wait4 reports the use of this one child, whereas getrusage for children gives the maximum
    // over all those waited for so far, which an earlier large one would hide.
    wait4(pid, &status, 0, &usage);
    // A signal or a non-zero exit replaces whatever was written before it, so a partial message
    // cannot pass for a result.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) outcome = "crashed: status " + std::to_string(status);
    return usage.ru_maxrss;
}

HostileRead read_hostile(const fs::path& path) {
    std::string ignored;
    // A forked child starts with memory shared from the test program. The peak of a child that
    // does nothing measures this share, and subtracting it leaves roughly what reading the file
    // took.
    const long idle = child_peak_kb([](int) {}, ignored);
    HostileRead result;
    const long peak = child_peak_kb(
        [&](int fd) {
            std::string error, text = "read";
            auto source = verify::open_picture(path.string(), verify::sniff_file(path.string()), error);
            // Goes through the pages until next gives none or an error is set; text stays "read"
            // only if no error came up on the way.
            while (source && error.empty() && source->next(error)) {
            }
            if (!error.empty()) text = error;
            [[maybe_unused]] ssize_t written = ::write(fd, text.data(), text.size());
        },
        result.outcome);
    result.extra_kb = peak - idle;
    return result;
}

// Files that declare more than they hold, sizes that wrap, a tuple type that does not match its depth:
// each is refused from its header, with a message, before memory is taken for the picture. (These are
// also seeds of the picture reader's fuzz target.)
TEST(ScanFiles, HostileHeadersAreRefusedBeforeAnythingIsAllocated) {
    const fs::path seeds = fs::path(DOTRA_SOURCE_DIR) / "fuzz/corpus/picture_files";
    const struct {
        const char* file;
        const char* error;
    } cases[] = {
        {"wrap.pam", "broken PAM header"},  // WIDTH 2^62
        {"neg.pam", "broken PAM header"},   // WIDTH -1
        {"wrap.pbm", "too large"},          // 2^32 x (2^32 + 1): the product wraps in 64 bits
        {"cmyk3.pam", "TUPLTYPE CMYK does not have DEPTH 3"},
        {"big.ppm", "ends early"},  // 20000 x 20000 declared in 39 bytes
        {"big.pgm", "ends early"},
        {"trunc.png", "too small for a picture of 20000 x 20000"},
        {"huge-progressive.jpg", "too large"},  // 65000 x 65000, progressive
        {"huge-tile.tif", "bad tile size (20000 x 20000)"},
    };
    // Each file is read in children of its own, so neither a crash nor the memory taken for one
    // affects the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const HostileRead read = read_hostile(seeds / c.file);
        EXPECT_NE(read.outcome.find(c.error), std::string::npos) << read.outcome;
        // The limit is 32 MiB. A grey page of 20000 x 20000 pixels would take 400 million bytes,
        // so filling even a tenth of it would exceed the limit.
        EXPECT_LT(read.extra_kb, 32 * 1024);
    }
    // The well-formed seeds of every kind still read.
    for (const char* file :
         {"small.png", "interlaced.png", "small.jpg", "progressive.jpg", "cmyk.jpg", "strips.tif",
          "tiled.tif", "small.pbm", "small.pgm", "small.ppm", "cmyk.pam", "grey16-alpha.pam"}) {
        SCOPED_TRACE(file);
        EXPECT_EQ(read_hostile(seeds / file).outcome, "read");
    }
}

// A strip of more rows than fit in one block is read in parts (RGB, through the RGBA reader), or row
// by row (grey): the page is the same.
TEST(ScanFiles, TiffInOneLargeStripReadsInParts) {
    test_support::TempDir dir("verify-strip");
    const read::GreyImage image = gradient_image(5000, 3500);  // 17.5 Mpixel in one strip
    for (const int channels : {1, 3}) {
        SCOPED_TRACE(channels);
        const fs::path path = dir.path() / ("one-strip-" + std::to_string(channels) + ".tif");
        TIFF* tiff = TIFFOpen(path.c_str(), "w");
        ASSERT_NE(tiff, nullptr);
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, 5000);
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 3500);
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, channels);
        TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, channels == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
        // As many rows per strip as the picture has makes it a single strip: 17.5 million bytes in
        // grey, 52.5 million in RGB.
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 3500);
        std::vector<std::uint8_t> row(static_cast<std::size_t>(5000) * channels);
        for (int y = 0; y < 3500; ++y) {
            // The same value goes to all channels, so the RGB file has to read as the same grey
            // picture as the one-channel file.
            for (int x = 0; x < 5000; ++x)
                for (int c = 0; c < channels; ++c)
                    row[static_cast<std::size_t>(x) * channels + c] =
                        image.pixels[static_cast<std::size_t>(y) * 5000 + x];
            TIFFWriteScanline(tiff, row.data(), static_cast<std::uint32_t>(y));
        }
        TIFFClose(tiff);
        std::string error;
        auto page = load(path, error);
        ASSERT_TRUE(page.has_value()) << error;
        EXPECT_TRUE(page->image.pixels == image.pixels);
    }
}

// One picture in every layout a file may hold it: grey of 4, 8 and 16 bits, grey with alpha, RGB,
// RGBA, a palette, with and without transparency, in PNG, TIFF, JPEG and PNM. Grey, paletted and
// colour pixels are each loaded their own way; all must read as the same grey page. The picture has 16
// levels; its colour forms are (g, g/2, 0), whose lightest channel is g, and where there is alpha it
// depends on the level, so that a palette can hold it too.
TEST(ScanFiles, EveryLayoutOfOnePictureReadsTheSame) {
    test_support::TempDir dir("verify-layouts");
    constexpr int w = 37, h = 23;
    // Levels run from 0 to 15, and alpha falls from 255 at level 0 to 30 at level 15. Since alpha
    // follows from the level alone, 16 palette entries can hold every pair.
    auto level = [](int x, int y) { return (x * 7 + y * 3) % 16; };
    auto alpha_of = [](int k) { return 255 - 15 * k; };
    // Over white paper.
    auto over_white = [](int v, int a) { return (v * a + 255 * (255 - a) + 127) / 255; };
    // The three pages a file may have to read as: plain ignores transparency, blended lays each
    // level over white with its alpha, and keyed makes one level wholly transparent. At level 3
    // the grey is 51 and the alpha 210, so blended holds (51 x 210 + 255 x 45) / 255 = 87. As 17k
    // times a multiple of 15 divides by 255, these results are whole numbers and do not hang on
    // how a reader rounds.
    std::vector<std::uint8_t> plain, blended, keyed;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // A factor of 17 spreads 0 to 15 exactly over 0 to 255, which is also how a 4-bit grey
            // sample is scaled to 8 bits; the 4-bit file can therefore store k itself.
            const int k = level(x, y), g = 17 * k;
            plain.push_back(static_cast<std::uint8_t>(g));
            blended.push_back(static_cast<std::uint8_t>(over_white(g, alpha_of(k))));
            keyed.push_back(k == 5 ? 255 : static_cast<std::uint8_t>(g));  // level 5 transparent
        }
    enum class Expect { plain, blended, keyed };
    // A PNG of one colour type and depth: sample(x, y, channel) gives each stored sample.
    auto png = [&](const std::string& name, int colour, int depth, int channels,
                   const std::function<int(int, int, int)>& sample, bool palette_alpha = false,
                   bool grey_key = false) {
        // The lambda returns the name it was given, so a call can stand directly in the table of
        // files below and write its file there.
        const fs::path path = dir.path() / name;
        std::FILE* f = std::fopen(path.c_str(), "wb");
        png_structp p = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(p);
        png_init_io(p, f);
        png_set_IHDR(p, info, w, h, depth, colour, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        std::vector<png_color> colours;
        std::vector<png_byte> alphas;
        for (int k = 0; k < 16; ++k) {
            // Entry k is the same colour that colour8 gives for level k: level 5 is (85, 42, 0).
            colours.push_back({static_cast<png_byte>(17 * k), static_cast<png_byte>(17 * k / 2), 0});
            alphas.push_back(static_cast<png_byte>(alpha_of(k)));
        }
        if (colour == PNG_COLOR_TYPE_PALETTE) png_set_PLTE(p, info, colours.data(), 16);
        if (palette_alpha) png_set_tRNS(p, info, alphas.data(), 16, nullptr);
        png_color_16 key{};
        // The key is compared with stored samples, so it has to be in the file's own depth: 85 for
        // 8 bits, 85 x 257 = 21845 for 16.
        key.gray = static_cast<png_uint_16>(depth == 16 ? 17 * 5 * 257 : 17 * 5);
        if (grey_key) png_set_tRNS(p, info, nullptr, 0, &key);
        png_write_info(p, info);
        const int bytes = depth == 16 ? 2 : 1;
        for (int y = 0; y < h; ++y) {
            // Sized for a whole byte or two per sample, which is more than 4-bit rows need. It is
            // made anew for each row because the 4-bit branch ORs into it and relies on zeros.
            std::vector<png_byte> row(static_cast<std::size_t>(w) * channels * bytes + 8, 0);
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < channels; ++c) {
                    const int v = sample(x, y, c);
                    const std::size_t i = static_cast<std::size_t>(x) * channels + c;
                    if (depth == 16) {
                        // PNG stores 16-bit samples with the high byte first.
                        row[2 * i] = static_cast<png_byte>(v >> 8);
                        row[2 * i + 1] = static_cast<png_byte>(v & 255);
                    } else if (depth == 4) {
                        // Two samples share a byte, the left one in the upper half. Row 0 starts
                        // with levels 0, 7, 14, 5, which gives the bytes 07 and E5 in hexadecimal.
                        row[i / 2] |= static_cast<png_byte>(v << (i % 2 ? 0 : 4));
                    } else {
                        row[i] = static_cast<png_byte>(v);
                    }
                }
            png_write_row(p, row.data());
        }
        png_write_end(p, info);
        png_destroy_write_struct(&p, &info);
        std::fclose(f);
        return name;
    };
    auto grey8 = [&](int x, int y, int) { return 17 * level(x, y); };
    // Channel 3 is the alpha and is asked for only by four-channel files; the three-channel ones
    // stop at blue.
    auto colour8 = [&](int x, int y, int c) {
        const int g = 17 * level(x, y);
        return c == 0 ? g : c == 1 ? g / 2 : c == 2 ? 0 : alpha_of(level(x, y));
    };
    auto grey_alpha8 = [&](int x, int y, int c) { return c == 0 ? 17 * level(x, y) : alpha_of(level(x, y)); };
    // Writes the header as given, so its size, depth and maximum have to agree with w, h, channels
    // and bytes. The headers in the table spell out 37 and 23, and changing w or h means changing
    // them too.
    auto pnm = [&](const std::string& name, const std::string& header, int channels, int bytes,
                   const std::function<int(int, int, int)>& sample) {
        std::ofstream out(dir.path() / name, std::ios::binary);
        out << header;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < channels; ++c) {
                    // 257 takes 8-bit samples to 16 bits exactly, as 255 x 257 = 65535; the high
                    // byte goes first, as PNM wants it.
                    const int v = sample(x, y, c) * (bytes == 2 ? 257 : 1);
                    if (bytes == 2) out.put(static_cast<char>(v >> 8));
                    out.put(static_cast<char>(v & 255));
                }
        return name;
    };
    auto tiff = [&](const std::string& name, int channels, int photometric,
                    const std::function<int(int, int, int)>& sample) {
        const fs::path path = dir.path() / name;
        TIFF* t = TIFFOpen(path.c_str(), "w");
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, channels);
        TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, photometric);
        TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_DEFLATE);
        // 23 rows in strips of 5 make five strips, the last with 3 rows.
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 5);
        std::vector<std::uint8_t> row(static_cast<std::size_t>(w) * channels);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < channels; ++c)
                    row[static_cast<std::size_t>(x) * channels + c] =
                        static_cast<std::uint8_t>(sample(x, y, c));
            TIFFWriteScanline(t, row.data(), static_cast<std::uint32_t>(y), 0);
        }
        TIFFClose(t);
        return name;
    };
    // Building this table writes the files, so they all exist before the loop starts. An RGBA file
    // whose alpha is 255 throughout has to read as plain, and the white-is-zero TIFF stores 255 -
    // 17k so that it reads as 17k.
    const std::vector<std::pair<std::string, Expect>> files = {
        {png("grey8.png", PNG_COLOR_TYPE_GRAY, 8, 1, grey8), Expect::plain},
        {png("grey4.png", PNG_COLOR_TYPE_GRAY, 4, 1, [&](int x, int y, int) { return level(x, y); }),
         Expect::plain},
        {png("grey16.png", PNG_COLOR_TYPE_GRAY, 16, 1,
             [&](int x, int y, int) { return 257 * 17 * level(x, y); }),
         Expect::plain},
        {png("rgb.png", PNG_COLOR_TYPE_RGB, 8, 3, colour8), Expect::plain},
        {png("palette8.png", PNG_COLOR_TYPE_PALETTE, 8, 1, [&](int x, int y, int) { return level(x, y); }),
         Expect::plain},
        {png("palette4.png", PNG_COLOR_TYPE_PALETTE, 4, 1, [&](int x, int y, int) { return level(x, y); }),
         Expect::plain},
        {png("opaque-rgba.png", PNG_COLOR_TYPE_RGB_ALPHA, 8, 4,
             [&](int x, int y, int c) { return c == 3 ? 255 : colour8(x, y, c); }),
         Expect::plain},
        {png("rgba.png", PNG_COLOR_TYPE_RGB_ALPHA, 8, 4, colour8), Expect::blended},
        {png("grey-alpha.png", PNG_COLOR_TYPE_GRAY_ALPHA, 8, 2, grey_alpha8), Expect::blended},
        {png(
             "palette-alpha.png", PNG_COLOR_TYPE_PALETTE, 8, 1,
             [&](int x, int y, int) { return level(x, y); }, true),
         Expect::blended},
        {png("grey-key.png", PNG_COLOR_TYPE_GRAY, 8, 1, grey8, false, true), Expect::keyed},
        {png(
             "grey16-key.png", PNG_COLOR_TYPE_GRAY, 16, 1,
             [&](int x, int y, int) { return 257 * 17 * level(x, y); }, false, true),
         Expect::keyed},
        {pnm("grey.pgm", "P5 37 23 255\n", 1, 1, grey8), Expect::plain},
        {pnm("grey16.pgm", "P5 37 23 65535\n", 1, 2, grey8), Expect::plain},
        {pnm("colour.ppm", "P6 37 23 255\n", 3, 1, colour8), Expect::plain},
        {pnm("rgba.pam", "P7\nWIDTH 37\nHEIGHT 23\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n", 4, 1,
             colour8),
         Expect::blended},
        {pnm("grey-alpha16.pam",
             "P7\nWIDTH 37\nHEIGHT 23\nDEPTH 2\nMAXVAL 65535\nTUPLTYPE GRAYSCALE_ALPHA\nENDHDR\n", 2, 2,
             grey_alpha8),
         Expect::blended},
        {tiff("grey.tif", 1, PHOTOMETRIC_MINISBLACK, grey8), Expect::plain},
        {tiff("white-is-zero.tif", 1, PHOTOMETRIC_MINISWHITE,
              [&](int x, int y, int) { return 255 - 17 * level(x, y); }),
         Expect::plain},
        {tiff("rgb.tif", 3, PHOTOMETRIC_RGB, colour8), Expect::plain},
    };
    std::string error;
    int as_it_loads = 0;  // PNG layouts read while they load
    for (const auto& [file, expect] : files) {
        SCOPED_TRACE(file);
        const auto page = load(dir.path() / file, error);
        ASSERT_TRUE(page.has_value()) << error;
        EXPECT_EQ(page->image.width, w);
        EXPECT_EQ(page->image.height, h);
        EXPECT_EQ(page->image.pixels, expect == Expect::plain     ? plain
                                      : expect == Expect::blended ? blended
                                                                  : keyed);
        // A PNG read as it loads (rows in order) is the same page.
        const fs::path path = dir.path() / file;
        // Only PNGs go on to be read a second time, as they load.
        if (verify::sniff_file(path.string()) != FileKind::png) continue;
        auto source = verify::open_picture(path.string(), FileKind::png, error, true);
        auto arriving = source ? source->next(error) : std::nullopt;
        ASSERT_TRUE(arriving.has_value()) << error;
        // Some PNG layouts may come complete, without a loading object; their pixels can be
        // compared at once.
        if (arriving->loading) {
            EXPECT_EQ(arriving->loading->finish(), "");
            ++as_it_loads;
        }
        EXPECT_EQ(arriving->image.pixels, page->image.pixels);
    }
    // Requires that at least four layouts really came while loading; otherwise the comparison
    // above could pass without ever trying that way.
    EXPECT_GE(as_it_loads, 4);
    // A grey JPEG, decoded straight into the page, reads as its picture up to the loss of JPEG itself.
    read::GreyImage image;
    image.width = w;
    image.height = h;
    image.pixels = plain;
    write_jpeg(dir.path() / "grey.jpg", image, 100, 300);
    const auto jpeg = load(dir.path() / "grey.jpg", error);
    ASSERT_TRUE(jpeg.has_value()) << error;
    // Checks pixel by pixel with room for 3 levels of loss, and stops at the first one beyond it.
    // The index printed is y x 37 + x, so 40 is column 3 of row 1.
    for (std::size_t k = 0; k < plain.size(); ++k) ASSERT_NEAR(jpeg->image.pixels[k], plain[k], 3) << k;
}

}  // namespace
}  // namespace dotra
