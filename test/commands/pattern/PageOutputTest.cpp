/*
 * Checks the PostScript text that the page-start and page-end code writes, by running each on a
 * small input and comparing the string that results. Page-end cases build a PageEndInput and a
 * tiny dot buffer and go through page_end; page-start cases go through header, which computes the
 * page frame first and then writes with it. Whole outputs are held against golden files where the
 * full order matters, and short fragments are searched for where one value matters. For the
 * black-and-white dots a PGM page image on disk is a further input, and the tests build its bytes
 * by hand.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "ReadBack.h"
#include "commands/pattern/PageEnd.h"
#include "commands/pattern/PageStart.h"
#include "lib/EngineError.h"
#include "lib/OutputSink.h"
#include "lib/Run.h"
#include "test/support/Capture.h"
#include "test/support/Files.h"
#include "test/support/Golden.h"
#include "test/support/TempDir.h"

namespace dotra {
namespace {

namespace fs = std::filesystem;

std::size_t count(const std::string& text, const std::string& what) {
    return test_support::count_of(text, what);
}

using test_support::matches_golden;
using test_support::TempDir;

// A 5 x 3 page whose middle row starts with two letters and is blank otherwise, so one buffer
// covers an empty row above, a short row and an unused row below.
PageDotBuffer small_buffer() {
    auto b = PageDotBuffer::for_page(4 * kGridStep, 2 * kGridStep, 0);  // 5 x 3
    b.cells.assign(b.cells.size(), ' ');
    // Cells lie row after row: index 5 is row 1, column 0 with 5 columns, and index 6 is the cell
    // to its right.
    b.cells[5] = 'r';
    b.cells[6] = 'u';
    // Writing cells directly bypasses place_area, so the count of used rows has to be set by hand:
    // rows 0 and 1.
    b.last_used_rows = 2;
    return b;
}

// Runs write_page_dots into memory, so a test can compare the exact text; an EngineError passes
// through to the caller.
std::string page_end(const PageEndInput& in, const PageDotBuffer& b) {
    StringSink sink;
    write_page_dots(sink, b, in);
    return sink.text();
}

TEST(PageOutput, PageWithoutAreas) {
    PageDotBuffer empty = PageDotBuffer::for_page(10 * kGridStep, 10 * kGridStep, 0);
    PageEndInput in;
    in.geometry = resolve_dot_geometry({});
    in.label = "NA - O";
    const std::string out = page_end(in, empty);
    // Spot colour, page address label, grid constants, the font, the start point (11 rows * 0.3 in single
    // precision), no rows, then the page close: in this order and nothing else.
    EXPECT_TRUE(matches_golden(out, "test/commands/pattern/golden/page_end_without_areas.ps"));
}

// Without crop marks the exact comparison shows that such a page gets no colour, label, font or
// rows, although the buffer holds letters.
TEST(PageOutput, RenderersWithoutDotsStillClose) {
    for (int renderer : {0, 4}) {
        PageEndInput in;
        in.renderer = Renderer{renderer};
        EXPECT_EQ(page_end(in, small_buffer()), "end end\nshowpage\n%%PageTrailer\n\n");
        in.crop = true;
        const std::string out = page_end(in, small_buffer());
        EXPECT_EQ(out.find("% Registration Marks\n"), 0u);  // no spot-colour gsave to close
        EXPECT_EQ(count(out, "grestore"), 1u);              // the one of the page address
        EXPECT_EQ(count(out, "Talvo Pattern Begin"), 0u);
    }
}

TEST(PageOutput, EachRendererWritesItsFont) {
    struct Case {
        int renderer;
        const char* marker;
        const char* rows;
    };
    // The blank row 0 comes out as "1 el", trailing blanks are dropped, and row 2 lies past
    // last_used_rows, so one row string is left. Renderers 2 and 3 put both letters into a single
    // byte.
    const Case cases[] = {
        {1, "/CharProcs 6 dict def\n", "(ru) n\n"},
        {2, "/fsds (df____) def", "(\x16) n\n"},  // r then u: glyph 4 + 0 + 4 * 1
        {3, "/fsds (df____) def", "(\x16) n\n"},
    };
    for (const auto& c : cases) {
        PageEndInput in;
        in.renderer = Renderer{c.renderer};
        const std::string out = page_end(in, small_buffer());
        EXPECT_NE(out.find(c.marker), std::string::npos) << c.renderer;
        EXPECT_NE(out.find(std::string("1 el\n") + c.rows + "pop pop\n"), std::string::npos) << c.renderer;
    }
}

// The error must carry the engine's own code and start its text with the rejected number;
// returning normally counts as a failure.
TEST(PageOutput, UnknownRendererIsEngineError7) {
    for (int renderer : {6, 99, -1}) {
        PageEndInput in;
        in.renderer = Renderer{renderer};
        StringSink sink;
        try {
            write_page_dots(sink, small_buffer(), in);
            ADD_FAILURE() << renderer;
        } catch (const EngineError& e) {
            EXPECT_EQ(e.code(), kErrDotRenderer);
            EXPECT_EQ(e.text().find("Unknown dot renderer: " + std::to_string(renderer)), 0u);
        }
    }
}

using test_support::write_file;

TEST(PageOutput, BigAndSmallDotsFromThePageImage) {
    TempDir dir;
    // In a PGM with maximum 255 a zero byte is black, so ten zeros darken rows 0 and 1 and five
    // 0xff bytes leave row 2 white. The pixels are built with std::string(count, value) because
    // zero bytes in a plain literal would end the string early.
    const fs::path image = dir.path() / "temp1.pgm";
    // 5 x 3 pixels: dark everywhere except the last row; the buffer is 5 x 3 too.
    write_file(image, "P5\n# made by the test\n5 3\n255\n" + std::string(10, '\0') + std::string(5, '\xff'));
    PageEndInput in;
    in.renderer = Renderer::bw_dots;
    in.page_image = image.string();
    const std::string out = page_end(in, small_buffer());
    EXPECT_NE(out.find("Encoding 14 /d_N put\n\n/CharProcs 10 dict def\n"), std::string::npos);
    // Row 0 all dark: every blank becomes a big undisplaced dot (14). Row 1: "ru..." but the u... stays
    // small? No: u's upper neighbour is a blank, so it is big; the first cell is in column 0.
    const std::string big_n(1, 14);
    // On dark pixels letters turn into capitals and blanks into glyph 14; on white ones a blank
    // becomes a dot. Row 2 is written too, although last_used_rows is 2: with an image each row of
    // the page needs its dots.
    EXPECT_NE(out.find("(" + big_n + big_n + big_n + big_n + big_n + ") n\n(RU" + big_n + big_n + big_n +
                       ") n\n(.....) n\npop pop\n"),
              std::string::npos);
    EXPECT_FALSE(fs::exists(image));  // used and deleted
}

// Rows are matched from the bottom: image row 5 - 3 = 2 belongs to page row 0. Matching from the
// top would read the two white rows first and give small dots there.
TEST(PageOutput, SmallerPageReadsTheBottomOfATallerImage) {
    TempDir dir;
    const fs::path image = dir.path() / "temp4.pgm";
    // The image is 5 x 5 (the document's largest page); this page's 3 rows are its bottom 3, all dark.
    write_file(image, "P5\n#\n5 5\n255\n" + std::string(10, '\xff') + std::string(15, '\0'));
    PageEndInput in;
    in.renderer = Renderer::bw_dots;
    in.page_image = image.string();
    const std::string out = page_end(in, small_buffer());
    const std::string big_n(1, 14);
    const std::string big_row = "(" + big_n + big_n + big_n + big_n + big_n + ") n\n";
    EXPECT_NE(out.find(big_row + "(RU" + big_n + big_n + big_n + ") n\n" + big_row + "pop pop\n"),
              std::string::npos);
}

// Two big dots displaced towards each other would come too close, so the later cell of such a pair
// stays small. The same r and l pair stands in both rows, and only the one in row 1 gives a small
// l.
TEST(PageOutput, NeighboursThatPointAtEachOtherStaySmall) {
    TempDir dir;
    const fs::path image = dir.path() / "temp2.pgm";
    write_file(image, "P5\n#\n3 2\n255\n" + std::string(6, '\0'));
    PageDotBuffer b = PageDotBuffer::for_page(2 * kGridStep, 1 * kGridStep, 0);  // 3 x 2
    // Row 0 is never tested against neighbours; in row 1 the l right of an r and the u below a d stay small.
    const std::string cells = "rldrlu";
    b.cells.assign(cells.begin(), cells.end());
    PageEndInput in;
    in.renderer = Renderer::bw_dots;
    in.page_image = image.string();
    const std::string out = page_end(in, b);
    EXPECT_NE(out.find("(RLD) n\n(Rlu) n\n"), std::string::npos) << out.substr(out.size() - 60);
}

// Covers a file that is absent, a header that stops before the size and a size that is not a
// number; each must end in the I/O error instead of a page without its image.
TEST(PageOutput, MissingOrBrokenPageImageIsEngineError5) {
    TempDir dir;
    write_file(dir.path() / "header.pgm", "P5\n# no size follows\n");
    write_file(dir.path() / "letters.pgm", "P5\n#\nfive three\n255\n");
    for (const char* name : {"missing.pgm", "header.pgm", "letters.pgm"}) {
        PageEndInput in;
        in.renderer = Renderer::bw_dots;
        in.page_image = (dir.path() / name).string();
        StringSink sink;
        try {
            write_page_dots(sink, small_buffer(), in);
            ADD_FAILURE() << name;
        } catch (const EngineError& e) {
            EXPECT_EQ(e.code(), kErrIo) << name;
            EXPECT_EQ(e.text().find("Error, image generation failed"), 0u);
        }
    }
}

// An image whose header can be read but whose size or data does not fit the page is no error: the
// page still gets its three rows and its close. A warning depends on missing data alone, not on a
// size that differs from the page.
TEST(PageOutput, TruncatedOrOddSizedImagesAreReadSafely) {
    TempDir dir;
    struct Case {
        const char* bytes_name;
        std::string bytes;
        bool warns;
    };
    // The warning compares the data with the header's own size: 5 x 2 needs 10 bytes, so 10 are
    // silent and 9 warn, and 0 x 0 needs none. The last case claims 4 * 10^18 pixels, so memory
    // must not be reserved on the header's word.
    const Case cases[] = {
        {"short data", "P5\n#\n5 3\n255\n" + std::string(4, '\0'), true},
        {"no data", "P5\n#\n5 3\n255\n", true},
        {"wider image", "P5\n#\n9 3\n255\n" + std::string(27, '\0'), false},
        {"narrower image", "P5\n#\n2 3\n255\n" + std::string(6, '\0'), false},
        {"fewer rows than the page", "P5\n#\n5 2\n255\n" + std::string(10, '\0'), false},
        {"fewer rows, data short", "P5\n#\n5 2\n255\n" + std::string(9, '\0'), true},
        {"empty image", "P5\n#\n0 0\n255\n", false},
        {"huge size claimed", "P5\n#\n2000000000 2000000000\n255\n" + std::string(3, '\0'), true},
    };
    for (const auto& c : cases) {
        const fs::path image = dir.path() / "temp3.pgm";
        write_file(image, c.bytes);
        PageEndInput in;
        in.renderer = Renderer::bw_dots;
        in.page_image = image.string();
        std::string out;
        // Comparing the search result with the expected flag checks both directions: a missing
        // warning fails, and so does a needless one.
        const std::string err = test_support::captured_stderr([&] { out = page_end(in, small_buffer()); });
        EXPECT_EQ(err.find("ends early") != std::string::npos, c.warns) << c.bytes_name << ": " << err;
        EXPECT_EQ(count(out, ") n\n"), 3u) << c.bytes_name;  // every row of the buffer
        EXPECT_NE(out.find("pop pop\nend end\n"), std::string::npos);
    }
}

// The bleed goes in as points and the start point comes out in mm: x is minus the bleed, -0.9, and
// y is the height of the rows less the bleed, 0.
TEST(PageOutput, RowsStartBelowTheBleed) {
    PageEndInput in;
    in.bleed = 3 * kGridStep;
    const std::string out = page_end(in, small_buffer());
    EXPECT_NE(out.find("\n-0.900000 0.000000\n"), std::string::npos);  // 3 rows * 0.3 - 0.9 mm
}

TEST(PageOutput, CropMarksAndRegistration) {
    PageEndInput in;
    in.crop = true;
    // The frame is filled in by hand, as page_end does not compute one: an A4 sheet in points,
    // with a margin of 22 mm = 62.362 points.
    in.frame.w = 595.28;
    in.frame.h = 841.89;
    in.frame.margin = 62.36220472440945;
    in.crop_address = "0.0.0.(1)";
    const std::string out = page_end(in, small_buffer());
    EXPECT_EQ(count(out, "gsave\n"), 2u);
    // The rows, the spot colour closed, the registration marks in their colour, the crop address.
    EXPECT_TRUE(matches_golden(out, "test/commands/pattern/golden/page_end_crop_marks.ps"));
}

// An A4 page in points with the other settings at their defaults; tests change single fields of
// their copy.
PageStartInput page_input() {
    PageStartInput in;
    in.width = 210 * kPointsPerMm;
    in.height = 297 * kPointsPerMm;
    in.dotgrid = kGridStep + 0.000001;
    return in;
}

// The frame must come from the same input as the header, so it is computed here and not left to
// the caller.
std::string header(PageStartInput in) {
    StringSink sink;
    PageFrame frame = compute_page_frame(in);
    write_page_header(sink, in, frame);
    return sink.text();
}

TEST(PageOutput, PlainPageHeader) {
    const std::string out = header(page_input());
    // Page comments, page setup, colour and the page's translation; no resolution, no grid shift.
    EXPECT_TRUE(matches_golden(out, "test/commands/pattern/golden/page_header_plain.ps"));
    // The scale line is 19 characters long, so this shows that nothing, and so no grid shift,
    // follows it.
    EXPECT_EQ(out.substr(out.size() - 19), "1.000000 dup scale\n");
    EXPECT_EQ(count(out, "Feature"), 0u);
}

// At 600 dpi a grid step of 0.3 mm is 7.0866 pixels. The scale shrinks it to 7 whole pixels, so
// that dots fall on the pixel grid, and the width this frees is split evenly between both sides.
TEST(PageOutput, PrinterResolutionScalesAndCentresThePage) {
    auto in = page_input();
    in.dpi = 600;
    PageFrame f = compute_page_frame(in);
    EXPECT_NEAR(f.scale, 7 / 7.086614173228346, 1e-12);
    EXPECT_GT(f.cx, 0);
    EXPECT_NEAR(f.cx, (in.width - f.w) / 2, 25.4 / 600);
    const std::string out = header(in);
    // Grid shift: (0.3 mm / 2 - half a pixel) in points.
    char line[64];
    // At 600 dpi half a pixel is 25.4 / 1200 = 0.02117 mm, so the shift is 0.12883 mm, or 0.36520
    // points. It has to be the header's last line, after the scale.
    std::snprintf(line, sizeof line, "%.5f %.5f translate\n", (0.15 - 25.4 / 1200) * kPointsPerMm,
                  (0.15 - 25.4 / 1200) * kPointsPerMm);
    EXPECT_EQ(out.substr(out.size() - std::string(line).size()), line);
    in.renderer = Renderer::bw_layout;  // first black-and-white pass: never scaled
    EXPECT_EQ(compute_page_frame(in).scale, 1.0);
}

// With no page size to set, duplex 1 gives the feature block on odd pages only, which start a new
// sheet. With pagesize 1 the even page 2 gets a block as well, with the size rounded to whole
// points: 595.28 x 841.89 becomes 595 x 842.
TEST(PageOutput, PageDeviceFeatureAndDuplex) {
    auto in = page_input();
    in.pagesize = 0;
    in.duplex = 1;
    for (int number : {1, 2, 3}) {
        in.number = number;
        EXPECT_EQ(count(header(in), "%%BeginFeature:\n<<\n>> setpagedevice\n%%EndFeature\n"),
                  number % 2 ? 1u : 0u);
    }
    in.pagesize = 1;
    in.duplex = -1;
    in.number = 2;
    EXPECT_NE(header(in).find("%%BeginFeature:\n<<\n\t/PageSize [595 842]\n>> setpagedevice\n"),
              std::string::npos);
}

// Crop marks move the page 25 mm, 70.866 points, in from the corner. The crop box is that offset
// plus the page size: 70.866 + 595.276 = 666.142 across and 70.866 + 841.890 = 912.756 up.
TEST(PageOutput, CropOffsetsAndPageOffsets) {
    auto in = page_input();
    in.crop = true;
    PageFrame f = compute_page_frame(in);
    EXPECT_NEAR(f.ox, 25 * kPointsPerMm, 1e-6);
    EXPECT_NEAR(f.margin, 62.36220472440945, 1e-12);
    EXPECT_EQ(f.cx, 0);
    std::string out = header(in);
    EXPECT_NE(out.find("%%PageCropBox: 70.866 70.866 666.142 912.756\n"), std::string::npos);
    // The second translate is the centring, zero here because no printer resolution is set.
    EXPECT_NE(out.find("scmykF\n70.86614 70.86614 translate\n\n0.00000 0.00000 translate\n"),
              std::string::npos);
    in.pageoffsetx = 10 * kPointsPerMm;
    out = header(in);
    // The page offset takes the place directly after the colour setup; only the leading digits are
    // compared, so the rounding of the last ones is left open.
    EXPECT_NE(out.find("scmykF\n28.3464"), std::string::npos);  // 10 mm in whole 0.00001 mm steps
}

TEST(PageOutput, PrinterResolutionKeepsTheTrimWithCropMarks) {
    // Only the dots take the printer's scale: the trim (crop box), its marks and the slug stay the page's.
    for (double dpi : {0.0, 300.0, 600.0, 1200.0}) {
        auto in = page_input();
        in.width = 148 * kPointsPerMm;
        in.height = 210 * kPointsPerMm;
        in.crop = true;
        in.dpi = dpi;
        const PageFrame f = compute_page_frame(in);
        EXPECT_DOUBLE_EQ(f.w, in.width) << dpi;
        EXPECT_DOUBLE_EQ(f.h, in.height) << dpi;
        EXPECT_NEAR(f.margin, 22 * kPointsPerMm, 1e-9) << dpi;
        char box[96];
        // The box is built from the input's width and height, not from the frame's, so a trim that
        // took the printer's scale would not match. The four percent signs print as two.
        std::snprintf(box, sizeof box, "%%%%PageCropBox: %.3f %.3f %.3f %.3f\n", f.ox, f.oy, f.ox + in.width,
                      f.oy + in.height);
        EXPECT_NE(header(in).find(box), std::string::npos) << dpi;
    }
}

}  // namespace
}  // namespace dotra
