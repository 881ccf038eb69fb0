/*
 * Reads the header of a PGM, PPM or PAM image and rewrites its pixels as a one-page EPS with
 * ASCII85 image data. read_raster_header must run first on the same file: it fills the
 * RasterHeader and leaves the file at the first pixel byte, where write_raster_eps goes on. Rows
 * are converted one at a time to 8-bit samples, with alpha blended over white, and pass through
 * the encoder and the line wrapper into the EPS file. Errors come back as false with a text for
 * the caller to report.
 */
#include "commands/graphics/ImageRaster.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "mixed/bitmapseparation/Ascii85.h"
#include "mixed/bitmapseparation/Stage.h"

namespace dotra {

namespace {

// Sides of up to 1048576 pixels are accepted, which keeps the products for the row buffers small
// in std::size_t.
constexpr int kMaxSide = 1 << 20;

// A PNM header token: skips blanks and "#" comments.
bool pnm_number(std::FILE* file, int& value) {
    int c = std::fgetc(file);
    for (;;) {
        if (c == '#') {
            while (c != '\n' && c != EOF) c = std::fgetc(file);
        } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            c = std::fgetc(file);
        } else {
            break;
        }
    }
    long v = 0;
    int digits = 0;
    // Nine digits at most, 999999999, still fit an int. A tenth digit stays in c and makes the
    // test for a blank fail, so the number is refused rather than cut.
    while (c >= '0' && c <= '9' && digits < 9) {
        v = v * 10 + (c - '0');
        ++digits;
        c = std::fgetc(file);
    }
    value = static_cast<int>(v);
    // Exactly one blank ends the last header number; it is consumed here.
    return digits > 0 && (c == ' ' || c == '\t' || c == '\n' || c == '\r');
}

bool read_pam_header(std::FILE* file, RasterHeader& h) {
    char line[256];
    while (std::fgets(line, sizeof line, file)) {
        // fgets has consumed the whole ENDHDR line, so the next byte belongs to the pixels.
        if (std::strncmp(line, "ENDHDR", 6) == 0) return true;
        char key[32], word[32];
        if (std::sscanf(line, "TUPLTYPE %31s", word) == 1) {
            // Depth 4 alone can mean RGB with alpha or CMYK; this word decides between them.
            h.cmyk = std::strcmp(word, "CMYK") == 0;
            continue;
        }
        int value = 0;
        if (std::sscanf(line, "%31s %d", key, &value) != 2) continue;  // comments
        if (std::strcmp(key, "WIDTH") == 0) h.width = value;
        if (std::strcmp(key, "HEIGHT") == 0) h.height = value;
        if (std::strcmp(key, "DEPTH") == 0) h.depth = value;
        if (std::strcmp(key, "MAXVAL") == 0) h.maxval = value;
    }
    return false;
}

}  // namespace

bool read_raster_header(std::FILE* file, RasterHeader& h, std::string& error) {
    char magic[3] = {};
    if (std::fread(magic, 1, 2, file) != 2 || magic[0] != 'P') {
        error = "not a PNM or PAM image";
        return false;
    }
    bool ok = false;
    if (magic[1] == '7') {
        ok = std::fgetc(file) == '\n' && read_pam_header(file, h);
    } else if (magic[1] == '5' || magic[1] == '6') {
        h.depth = magic[1] == '5' ? 1 : 3;
        ok = pnm_number(file, h.width) && pnm_number(file, h.height) && pnm_number(file, h.maxval);
    }
    // The later code relies on these limits: at least one channel and at most four, a maxval that
    // is never zero because it divides, and samples of no more than two bytes.
    if (!ok || h.width <= 0 || h.height <= 0 || h.width > kMaxSide || h.height > kMaxSide || h.depth < 1 ||
        h.depth > 4 || h.maxval < 1 || h.maxval > 65535 || (h.cmyk && h.depth != 4)) {
        error = "unreadable or unsupported PNM/PAM header";
        return false;
    }
    return true;
}

bool write_raster_eps(std::FILE* file, const RasterHeader& h, std::FILE* eps, std::string& error) {
    // Depth 1 is grey, 2 grey with alpha, 3 RGB, and 4 either RGB with alpha or CMYK. Alpha is not
    // written, so depths 2 and 4 give one and three components unless the image is CMYK.
    const bool grey = h.depth <= 2, alpha = h.depth == 2 || (h.depth == 4 && !h.cmyk);
    const int out_components = grey ? 1 : h.cmyk ? 4 : 3;
    const std::size_t sample_bytes = h.maxval > 255 ? 2 : 1;
    std::fprintf(eps,
                 "%%!PS-Adobe-3.0 EPSF-3.0\n"
                 "%%%%BoundingBox: 0 0 %d %d\n"
                 "%%%%HiResBoundingBox: 0 0 %d %d\n"
                 "%%%%Creator: dotra raster picture\n"
                 "%%%%LanguageLevel: 2\n"
                 "%%%%Pages: 1\n"
                 "%%%%EndComments\n"
                 "%%%%BeginProlog\n"
                 "/GS_epswrite_2_0_1001 where {pop} {/GS_epswrite_2_0_1001 1 dict dup begin\n"
                 "  /@X {currentfile /ASCII85Decode filter} bind def end def} ifelse\n"
                 "/pagesave where {pop} {/pagesave null def} ifelse\n"
                 "%%%%EndProlog\n"
                 "%%%%Page: 1 1\n"
                 "GS_epswrite_2_0_1001 begin\n"
                 "/pagesave save store 197 dict begin\n"
                 "gsave %d %d scale\n",
                 h.width, h.height, h.width, h.height, h.width, h.height);
    if (grey) {
        // The negative height in the matrix flips the picture, since image rows come from the top
        // while PostScript counts upwards. The scale in the page setup makes the unit square width
        // by height points.
        std::fprintf(eps, "%d %d 8[%d 0 0 %d 0 %d]@X\nimage\n", h.width, h.height, h.width, -h.height,
                     h.height);
    } else {
        // The false says that all components come interleaved from a single source, which is how
        // the pixel row is filled.
        std::fprintf(eps, "%d %d 8[%d 0 0 %d 0 %d]@X false %d\ncolorimage\n", h.width, h.height, h.width,
                     -h.height, h.height, out_components);
    }

    FileStage out(eps);
    LineWrapStage lines(out, 80);
    Ascii85Encoder encoder(lines);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(h.width) * h.depth * sample_bytes);
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(h.width) * out_components);
    const unsigned maxval = static_cast<unsigned>(h.maxval);
    auto sample = [&](std::size_t index) -> unsigned {
        // Two-byte samples have the high byte first. Adding half of maxval rounds to the nearest
        // value: 32768 of 65535 gives 8388607 / 65535, which is 128. The clamp keeps oversized
        // samples from exceeding 255.
        unsigned v = sample_bytes == 2 ? (row[2 * index] << 8) | row[2 * index + 1] : row[index];
        if (v > maxval) v = maxval;
        return (v * 255 + maxval / 2) / maxval;
    };
    for (int y = 0; y < h.height; ++y) {
        if (std::fread(row.data(), 1, row.size(), file) != row.size()) {
            error = "the image data ends early";
            return false;
        }
        for (int x = 0; x < h.width; ++x) {
            std::size_t base = static_cast<std::size_t>(x) * h.depth;
            // Alpha is the last channel of the pixel. Without it, 255 makes the blend below return
            // the sample unchanged.
            unsigned a = alpha ? sample(base + h.depth - 1) : 255;
            for (int c = 0; c < out_components; ++c) {
                // A black sample of 0 with an alpha of 128 gives (0 + 32385 + 127) / 255, which is
                // 127, a middle grey.
                unsigned v = sample(base + c);
                // Over white: v * a + 255 * (1 - a), on the 0..255 scale.
                pixels[static_cast<std::size_t>(x) * out_components + c] =
                    static_cast<std::uint8_t>((v * a + 255 * (255 - a) + 127) / 255);
            }
        }
        encoder.write(pixels);
    }
    // The encoder is finished first because its last characters still have to pass through the
    // line wrapper.
    encoder.finish();
    lines.finish();
    // "~>" ends the ASCII85 data. The two "end" close the 197-entry dictionary and
    // GS_epswrite_2_0_1001, and "showpage" is the word at which copy_marker_body stops.
    std::fputs("~>\ngrestore\nend end pagesave restore\nshowpage\n%%EOF\n", eps);
    // Flushing here brings out write errors, such as a full disk, that buffering would hide until
    // the file is closed.
    if (out.failed() || std::ferror(eps) || std::fflush(eps) != 0) {
        error = "the picture could not be written";
        return false;
    }
    return true;
}

}  // namespace dotra
