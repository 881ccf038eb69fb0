// CUPS and PWG raster files as the verifier's pages: every colour space a driver gets, seen as a pen's
// camera sees it; broken and oversized headers refused before anything is allocated.
#include "verify/CupsRaster.h"

#include <cups/raster.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <vector>

#include "test/lib/tools/TestFiles.h"

namespace dotra::verify {
namespace {

// A one-page raster of 16 x 2 pixels: the left half paper, the right half full ink of what
// ink() gives (the colour space's samples of one pixel).
std::string write_raster(const std::string& path, cups_mode_t mode, cups_cspace_t space, unsigned bits,
                         const std::vector<unsigned char>& paper, const std::vector<unsigned char>& ink,
                         unsigned width = 16, unsigned height = 2, bool lines = true) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    cups_raster_t* r = cupsRasterOpen(fd, mode);
    cups_page_header2_t h;
    std::memset(&h, 0, sizeof h);
    h.HWResolution[0] = h.HWResolution[1] = 600;
    h.cupsWidth = width;
    h.cupsHeight = height;
    h.cupsBitsPerColor = bits;
    h.cupsColorSpace = space;
    h.cupsColorOrder = CUPS_ORDER_CHUNKED;
    const unsigned channels = static_cast<unsigned>(paper.size());
    h.cupsBitsPerPixel = bits * channels;
    h.cupsBytesPerLine = (width * h.cupsBitsPerPixel + 7) / 8;
    h.cupsNumColors = channels;
    if (mode == CUPS_RASTER_WRITE_PWG) std::strcpy(h.MediaClass, "PwgRaster");
    cupsRasterWriteHeader2(r, &h);
    std::vector<unsigned char> line(h.cupsBytesPerLine, 0);
    for (unsigned x = 0; x < width; ++x) {
        const auto& v = x < width / 2 ? paper : ink;
        if (bits == 1) {
            if (v[0]) line[x / 8] |= static_cast<unsigned char>(0x80 >> (x % 8));
            continue;
        }
        for (unsigned c = 0; c < channels; ++c)
            for (unsigned b = 0; b < bits / 8; ++b) line[(x * channels + c) * (bits / 8) + b] = v[c];
    }
    for (unsigned y = 0; lines && y < height; ++y) cupsRasterWritePixels(r, line.data(), h.cupsBytesPerLine);
    cupsRasterClose(r);
    ::close(fd);
    return path;
}

TEST(CupsRaster, EveryColourSpaceAsThePenSeesIt) {
    test::TempDir dir;
    const std::string path = (dir.path() / "page.ras").string();
    struct Case {
        const char* name;
        cups_mode_t mode;
        cups_cspace_t space;
        unsigned bits;
        std::vector<unsigned char> paper, ink;
        int ink_grey;  // what the ink half reads as
    };
    const std::vector<Case> cases = {
        {"1-bit K", CUPS_RASTER_WRITE, CUPS_CSPACE_K, 1, {0}, {1}, 0},
        {"1-bit W", CUPS_RASTER_WRITE_COMPRESSED, CUPS_CSPACE_W, 1, {1}, {0}, 0},
        {"8-bit sGray", CUPS_RASTER_WRITE_PWG, CUPS_CSPACE_SW, 8, {255}, {0}, 0},
        {"16-bit K", CUPS_RASTER_WRITE_COMPRESSED, CUPS_CSPACE_K, 16, {0}, {255}, 0},
        {"sRGB black", CUPS_RASTER_WRITE_PWG, CUPS_CSPACE_SRGB, 8, {255, 255, 255}, {0, 0, 0}, 0},
        // A coloured ink stays light: the camera sees through it.
        {"sRGB red", CUPS_RASTER_WRITE_PWG, CUPS_CSPACE_SRGB, 8, {255, 255, 255}, {255, 0, 0}, 255},
        {"CMYK black plate", CUPS_RASTER_WRITE, CUPS_CSPACE_CMYK, 8, {0, 0, 0, 0}, {0, 0, 0, 255}, 0},
        {"CMYK rich black without K",
         CUPS_RASTER_WRITE,
         CUPS_CSPACE_CMYK,
         8,
         {0, 0, 0, 0},
         {255, 255, 255, 0},
         255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_raster(path, c.mode, c.space, c.bits, c.paper, c.ink);
        ASSERT_TRUE(is_raster_file(path));
        std::string error;
        auto source = open_raster(path, error);
        ASSERT_NE(source, nullptr) << error;
        auto page = source->next(error);
        ASSERT_TRUE(page.has_value()) << error;
        EXPECT_EQ(page->dpi, 600);
        ASSERT_EQ(page->image.width, 16);
        ASSERT_EQ(page->image.height, 2);
        EXPECT_EQ(page->image.at(0, 1), 255);
        EXPECT_EQ(page->image.at(15, 1), c.ink_grey);
        EXPECT_FALSE(source->next(error).has_value());
        EXPECT_EQ(error, "");
    }
}

TEST(CupsRaster, RefusesWhatItCannotReadBeforeAllocating) {
    test::TempDir dir;
    const std::string path = (dir.path() / "bad.ras").string();
    std::string error;
    // A page of 2^20 x 2^19 pixels is refused from its header alone, an empty one too.
    for (unsigned height : {1u << 19, 0u}) {
        write_raster(path, CUPS_RASTER_WRITE, CUPS_CSPACE_K, 8, {0}, {255}, 1u << 20, height, false);
        error.clear();
        auto source = open_raster(path, error);
        ASSERT_NE(source, nullptr);
        EXPECT_FALSE(source->next(error).has_value());
        EXPECT_NE(error, "") << height;
    }
    std::unique_ptr<PageSource> source;
    // A colour space it does not read names itself.
    write_raster(path, CUPS_RASTER_WRITE, CUPS_CSPACE_CIELab, 8, {0, 0, 0}, {255, 255, 255});
    error.clear();
    source = open_raster(path, error);
    ASSERT_NE(source, nullptr);
    EXPECT_FALSE(source->next(error).has_value());
    EXPECT_NE(error.find("colour space"), std::string::npos) << error;
    // Not a raster at all.
    std::ofstream(path) << "%!PS-Adobe-3.0\n";
    EXPECT_FALSE(is_raster_file(path));
    // A page cut short.
    write_raster(path, CUPS_RASTER_WRITE, CUPS_CSPACE_K, 8, {0}, {255}, 64, 64);
    std::filesystem::resize_file(path, std::filesystem::file_size(path) - 1000);
    error.clear();
    source = open_raster(path, error);
    ASSERT_NE(source, nullptr);
    EXPECT_FALSE(source->next(error).has_value());
    EXPECT_NE(error, "");
}

}  // namespace
}  // namespace dotra::verify
