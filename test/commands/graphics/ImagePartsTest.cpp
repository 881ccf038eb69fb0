/*
 * Checks the helpers that prepare pictures for a page, without starting an external program. The
 * bounding box tests feed report text straight to the parser, and the command tests compare the
 * built argument lists as text and read the redirections separately. The raster tests pass
 * in-memory PNM and PAM images through raster_eps, which chains the header reader and the EPS
 * writer, then look at the PostScript and its decoded samples. Two of them also send the EPS body
 * through the separation, so writer and separation must agree on its form.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "commands/graphics/ImageBbox.h"
#include "commands/graphics/ImageRaster.h"
#include "commands/graphics/ImageTools.h"
#include "test/mixed/bitmapseparation/SeparationTestSupport.h"

namespace dotra {
namespace {

TEST(BboxReport, ReadsTheHighResolutionLine) {
    auto box = parse_bbox_report("%%BoundingBox: 4 4 116 56\n%%HiResBoundingBox: 4.56 4.08 115.41 55.89\n");
    ASSERT_TRUE(box);
    EXPECT_FLOAT_EQ(box->llx, 4.56f);
    EXPECT_FLOAT_EQ(box->ury, 55.89f);
    EXPECT_FALSE(box->empty());
    // Warnings before the report are passed over.
    EXPECT_TRUE(
        parse_bbox_report("   **** Warning: x\n%%BoundingBox: 0 0 1 1\n%%HiResBoundingBox: 0 0 1 1\n"));
    // The integer box alone is no substitute: without the high-resolution line there is no result.
    EXPECT_FALSE(parse_bbox_report("%%BoundingBox: 0 0 1 1\n"));
    EXPECT_FALSE(parse_bbox_report("%%HiResBoundingBox: 0 0 x\n"));
    EXPECT_FALSE(parse_bbox_report(""));
    // A report of nothing drawn still parses; callers tell it from a failed parse by empty(). In
    // the next case the width is 5 - 5 = 0, which is enough to be empty despite a height of 4.
    EXPECT_TRUE(parse_bbox_report("%%HiResBoundingBox: 0 0 0 0\n")->empty());
    EXPECT_TRUE(parse_bbox_report("%%HiResBoundingBox: 5 5 5 9\n")->empty());
}

// The separator shows where one argument ends and the next begins. Redirections are not part of
// the text, so the tests check stdin_path and stderr_path on their own.
std::string joined(const ToolCommand& c) {
    std::string text = c.program;
    for (const auto& a : c.args) text += " | " + a;
    return text;
}

// Ghostscript gets the picture as its standard input: no name reaches its argument list, so none can
// read as an option, a pipe ("|cmd") or a device ("%pipe%"). Every picture tool has the picture time
// limit and the bounding box -dSAFER explicitly.
TEST(PictureTools, ArgumentVectors) {
    // The expected program names hold only without this variable, which the caller's environment
    // may have set.
    unsetenv("DOTRA_GS");
    const ToolCommand pdf = pdf_page_command(3, 600, "-a b.pdf", "temp1.eps");
    EXPECT_EQ(joined(pdf),
              "pdf2ps | -sstdout=%stderr | -dFirstPage#3 | -dLastPage#3 | -dLanguageLevel#2 | "
              "-dASCII85EncodePages#true | -r600 | /dev/stdin | temp1.eps");
    EXPECT_EQ(pdf.stdin_path, "-a b.pdf");
    const ToolCommand eps = eps_command(2400, "|in;$(x).eps", "temp2.eps");
    EXPECT_EQ(joined(eps), "eps2eps | -r2400 | /dev/stdin | temp2.eps");
    EXPECT_EQ(eps.stdin_path, "|in;$(x).eps");
    // The "./" keeps ImageMagick from taking "msl:" as a format prefix; an absolute path needs
    // none. "[0]" picks the first frame, and transparency is flattened onto white before the alpha
    // channel is dropped.
    EXPECT_EQ(
        joined(raster_command("msl:x.png", "temp3.pam")),
        "convert | ./msl:x.png[0] | -background | white | -alpha | remove | -alpha | off | -depth | 8 | "
        "pam:temp3.pam");
    EXPECT_EQ(imagemagick_input("/abs/p.png"), "/abs/p.png[0]");
    ToolCommand bbox = bbox_command("%pipe%x.eps", "bound1.txt");
    EXPECT_EQ(joined(bbox), "gs | -dNOPAUSE | -dBATCH | -dQUIET | -dSAFER | -sDEVICE=bbox | /dev/stdin");
    EXPECT_EQ(bbox.stdin_path, "%pipe%x.eps");
    // Ghostscript's bbox device reports on standard error, so that stream is what must be kept for
    // parsing.
    EXPECT_EQ(bbox.stderr_path, "bound1.txt");
    for (const ToolCommand& c : {pdf, eps, bbox, raster_command("a.png", "t.pam")}) {
        EXPECT_EQ(c.time_limit, tool_time_limit(ToolWork::picture)) << c.program;
        // Without this, two limits of zero would pass the comparison above.
        EXPECT_GT(c.time_limit, 0) << c.program;
    }
    // With DOTRA_GS the scripts' Ghostscript runs with their arguments.
    setenv("DOTRA_GS", "/opt/gs/bin/gs", 1);
    EXPECT_EQ(
        joined(eps_command(300, "a.eps", "t.eps")),
        "/opt/gs/bin/gs | -q | -sstdout=%stderr | -sDEVICE=eps2write | -sOutputFile=t.eps | -dNOPAUSE | "
        "-dBATCH | -P- | -dSAFER | -dDEVICEWIDTH=250000 | -dDEVICEHEIGHT=250000 | -r300 | /dev/stdin");
    // Ghostscript reads % in an output file name as a page number format, so a literal one has to
    // be doubled.
    EXPECT_NE(joined(pdf_page_command(1, 72, "a.pdf", "t%1.eps")).find("-sOutputFile=t%%1.eps"),
              std::string::npos);
    unsetenv("DOTRA_GS");
}

// eps receives whatever was written even when ok is false, so check ok first.
struct RasterResult {
    bool ok;
    std::string eps, error;
};

// Works on a copy because fmemopen takes a non-const buffer.
RasterResult raster_eps(const std::string& pnm) {
    std::string in = pnm;
    std::FILE* file = fmemopen(in.data(), in.size(), "r");
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* eps = open_memstream(&buffer, &size);
    RasterResult r{false, "", ""};
    RasterHeader header;
    // The header reader leaves the stream at the samples, where the writer goes on; a refused
    // header means the writer never runs.
    if (read_raster_header(file, header, r.error)) r.ok = write_raster_eps(file, header, eps, r.error);
    // open_memstream guarantees buffer and size only after a flush or close, so this comes before
    // the assign. The buffer is then ours to free.
    std::fclose(eps);
    r.eps.assign(buffer, size);
    std::free(buffer);
    std::fclose(file);
    return r;
}

TEST(RasterEps, RgbPamInTheMarkerForm) {
    std::string pam = "P7\nWIDTH 2\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n";
    // The explicit length keeps the zero bytes, at which a plain literal would end.
    pam += std::string("\x00\x00\x00\xff\x80\x00", 6);
    auto r = raster_eps(pam);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_NE(r.eps.find("%%BoundingBox: 0 0 2 1\n"), std::string::npos);
    EXPECT_NE(r.eps.find("\n/pagesave save store 197 dict begin\n"), std::string::npos);
    // The matrix [w 0 0 -h 0 h] maps the top row first, matching the row order of the PNM data.
    auto body = r.eps.find("2 1 8[2 0 0 -1 0 1]@X false 3\ncolorimage\n");
    ASSERT_NE(body, std::string::npos) << r.eps;
    EXPECT_EQ(test::first_image_bytes(r.eps), (std::vector<std::uint8_t>{0, 0, 0, 255, 128, 0}));
    EXPECT_NE(r.eps.find("end end pagesave restore\nshowpage\n"), std::string::npos);

    // The separation reads the body that follows the marker line.
    auto marker = r.eps.find("197 dict begin\n") + 15;
    auto s = test::separate_text(r.eps.substr(marker), InkRule::k2cmy);
    // Black turns into full C, M and Y with no K; the second pixel (255, 128, 0) inverts to 0,
    // 127, 255.
    EXPECT_EQ(test::first_image_bytes(s.text), (std::vector<std::uint8_t>{255, 255, 255, 0, 0, 127, 255, 0}));
}

TEST(RasterEps, GreyAlphaAndSixteenBitSamples) {
    // Grey + alpha: the transparent pixel becomes white; 16-bit samples are scaled.
    std::string pam = "P7\nWIDTH 2\nHEIGHT 1\nDEPTH 2\nMAXVAL 65535\nTUPLTYPE GRAYSCALE_ALPHA\nENDHDR\n";
    // Each sample is two bytes: an opaque black pixel, then a fully transparent one.
    pam += std::string("\x00\x00\xff\xff\x00\x00\x00\x00", 8);
    auto r = raster_eps(pam);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_NE(r.eps.find("2 1 8[2 0 0 -1 0 1]@X\nimage\n"), std::string::npos);
    // Swaps the grey operator for colorimage before the samples are decoded; 6 is the length of
    // "image\n".
    EXPECT_EQ(test::first_image_bytes(r.eps.substr(0, r.eps.find("image\n")) + "colorimage\n" +
                                      r.eps.substr(r.eps.find("image\n") + 6)),
              (std::vector<std::uint8_t>{0, 255}));
    // A PGM with a comment.
    auto g = raster_eps("P5\n# made by hand\n3 1\n255\n\x10\x20\x30");
    ASSERT_TRUE(g.ok) << g.error;
}

TEST(RasterEps, CmykPamKeepsItsFourInks) {
    // ImageMagick writes a CMYK JPEG as a CMYK PAM: four components, not RGB with alpha.
    std::string pam = "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE CMYK\nENDHDR\n";
    pam += std::string("\x64\x00\x00\xc8", 4);
    auto r = raster_eps(pam);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_NE(r.eps.find("1 1 8[1 0 0 -1 0 1]@X false 4\ncolorimage\n"), std::string::npos);
    EXPECT_EQ(test::first_image_bytes(r.eps), (std::vector<std::uint8_t>{100, 0, 0, 200}));
    auto marker = r.eps.find("197 dict begin\n") + 15;
    auto s = test::separate_text(r.eps.substr(marker), InkRule::k2cmy);
    // K is added to each ink and capped: 100 + 200 gives 255, 0 + 200 gives 200, and K ends at 0.
    EXPECT_EQ(test::first_image_bytes(s.text), (std::vector<std::uint8_t>{255, 200, 200, 0}));
}

TEST(RasterEps, BadImagesAreRefused) {
    // The P6 image needs 2 * 1 * 3 = 6 bytes and has 2. The last case has all its data, so only
    // the mismatch of CMYK with depth 3 can refuse it.
    std::string cases[] = {
        "",
        "GIF89a",
        "P7\nWIDTH 0\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nENDHDR\n",
        "P7\nWIDTH 2\nHEIGHT 1\nDEPTH 5\nMAXVAL 255\nENDHDR\n",
        "P7\nWIDTH 2000000\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nENDHDR\n",
        "P6\n2 1\n255\n\x01\x02",                                            // data ends early
        "P7\nWIDTH 2\nHEIGHT 2\nDEPTH 1\nMAXVAL 255\nTUPLTYPE GRAYSCALE\n",  // no ENDHDR
        "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nTUPLTYPE CMYK\nENDHDR\n\x01\x02\x03",
    };
    for (const std::string& c : cases) {
        auto r = raster_eps(c);
        EXPECT_FALSE(r.ok) << c;
        // Whichever step refuses the image must also say why.
        EXPECT_FALSE(r.error.empty());
    }
}

}  // namespace
}  // namespace dotra
