/*
 * Runs documents with image elements through the engine and checks the PostScript, the exit codes
 * and messages, and that no temporary file stays behind. An engine test writes its pictures and
 * in.xml under relative names, runs, then searches out.ps for fragments. The two constant pictures
 * take different routes: the one with page-body markers is cut down to its body, the other is
 * included as a whole document. With -f a picture becomes a numbered form, and one test drives the
 * form counter directly. Ghostscript and ImageMagick have to be installed.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>

#include "commands/graphics/ImageCommands.h"
#include "lib/EngineError.h"
#include "test/mixed/bitmapseparation/SeparationTestSupport.h"
#include "test/support/EngineRun.h"
#include "test/support/Files.h"
#include "test/support/TempDir.h"

namespace dotra {
namespace {

using test_support::read_file;
using test_support::run_dotra;
using test_support::write_file;

// A picture in the page-body marker form, 100 x 50 points: a grey box, then the line before
// "showpage" holds text that must stay.
constexpr const char* kMarkerPicture =
    "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 100 50\n"
    "/GS_epswrite_2_0_1001 where {pop} {/GS_epswrite_2_0_1001 1 dict def} ifelse\n"
    "/pagesave where {pop} {/pagesave null def} ifelse\n"
    "GS_epswrite_2_0_1001 begin\n"
    "/pagesave save store 197 dict begin\n"
    "0.5 setgray 0 0 100 50 rectfill\n"
    "end end pagesave restore showpage\n"
    "after showpage\n";

// The box starts at 10 20, not at the origin, so a placement that forgets to move the picture to
// its corner shows up in the numbers. It has no page-body markers.
constexpr const char* kVectorEps =
    "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 10 20 110 70\n"
    "0.2 0.4 0.8 setrgbcolor 10 20 100 50 rectfill 0.3 setgray 20 30 20 20 rectfill showpage\n";

std::string page_xml(const std::string& body) {
    return "<dotra version=\"1.67\"><page name=\"p\" pageaddr=\"0.0.0.0\">" + body + "</page></dotra>";
}

std::size_t count(const std::string& text, const std::string& what) {
    return test_support::count_of(text, what);
}

// Files in the working directory other than the ones the test made.
std::vector<std::string> leftovers(const std::vector<std::string>& own) {
    // Only extra files are reported. A name in own that does not exist is no fault, so a test can
    // pass one list for several runs that leave different files.
    std::vector<std::string> rest;
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
        std::string name = entry.path().filename().string();
        if (std::find(own.begin(), own.end(), name) == own.end()) rest.push_back(name);
    }
    return rest;
}

class ImageCommand : public test_support::WorkDirTest {};

TEST_F(ImageCommand, FormsOffPlacesScalesAndKeepsTheBodyUpToShowpage) {
    write_file("pic.gs", kMarkerPicture);
    write_file("in.xml", page_xml("<image src=\"pic.gs\" x=\"10mm\" y=\"20pt\" angle=\"30\" scalex=\"2\" "
                                  "scaley=\"0.5\" width=\"200pt\" height=\"25pt\"/>"));
    auto r = run_dotra({"-i", "in.xml", "-o", "out.ps"});
    ASSERT_EQ(r.code, 0) << r.err;
    std::string ps = read_file("out.ps");
    // The order of the operators matters: move, the scale from scalex and scaley, rotate, then the
    // scale that fits the box. The last is taken from the size of the picture, 200 / 100 = 2 and
    // 25 / 50 = 0.5, and happens to equal the first. The header lines before the marker are
    // dropped, and of the last line only the text before showpage is kept.
    EXPECT_NE(ps.find("save 28.346 20.000 tr\n2.000 0.500 scale\n30.000 rotate\n2.000 0.500 scale\n"
                      "GS_epswrite_2_0_1001 begin\n/pagesave save store 197 dict begin\n"
                      "0.5 setgray 0 0 100 50 rectfill\nend end pagesave restore \n\nrestore\n"),
              std::string::npos)
        << ps;
    EXPECT_EQ(ps.find("after showpage"), std::string::npos);
    EXPECT_EQ(leftovers({"pic.gs", "in.xml", "out.ps"}), std::vector<std::string>{});
}

TEST_F(ImageCommand, WidthWithoutHeightGivesNoBoxScale) {
    write_file("pic.gs", kMarkerPicture);
    write_file("in.xml", page_xml("<image src=\"pic.gs\" width=\"200pt\"/>"));
    auto r = run_dotra({"-i", "in.xml", "-o", "out.ps"});
    ASSERT_EQ(r.code, 0) << r.err;
    // The body follows the rotation directly. One side alone sets no scale, neither in that
    // direction nor in proportion.
    EXPECT_NE(read_file("out.ps").find("0.000 rotate\nGS_epswrite_2_0_1001 begin\n"), std::string::npos);
}

TEST_F(ImageCommand, FormsOnDefineOncePerPictureAndPage) {
    write_file("pic.gs", kMarkerPicture);
    write_file("other.gs", kMarkerPicture);
    std::string pages;
    // The same picture on three pages with different addresses, so that the form has to outlive
    // the page on which it was first used.
    for (int i = 0; i < 3; ++i)
        pages += "<page name=\"p" + std::to_string(i) + "\" pageaddr=\"0.0.0." + std::to_string(i) +
                 "\"><image src=\"pic.gs\" angle=\"90\" width=\"50pt\" height=\"50pt\"/></page>";
    pages +=
        "<page name=\"q\" pageaddr=\"0.0.0.5\"><image src=\"other.gs\"/><image src=\"pic.gs\" "
        "page=\"2\"/></page>";
    write_file("in.xml", "<dotra version=\"1.67\">" + pages + "</dotra>");
    auto r = run_dotra({"-i", "in.xml", "-o", "out.ps", "-f"});
    ASSERT_EQ(r.code, 0) << r.err;
    std::string ps = read_file("out.ps");
    // The name with a slash is the definition, the name before execform a use: one definition
    // serves three pages. other.gs has the same bytes as pic.gs but gets form 2, so pictures are
    // told apart by name and not by content.
    EXPECT_EQ(count(ps, "/IDForm1\n"), 1u);
    EXPECT_EQ(count(ps, "IDForm1 execform"), 3u);
    EXPECT_EQ(count(ps, "IDForm2 execform"), 1u);
    EXPECT_EQ(count(ps, "IDForm3 execform"), 1u);  // another page of the same file is another picture
    // Rotation before scale; the box scale takes the measured size (100 x 50).
    EXPECT_NE(ps.find("gsave 0.000 0.000 tr\n90.000 rotate\n0.500 1.000 scale\nIDForm1 execform\ngrestore\n"),
              std::string::npos)
        << ps;
    // The picture is kept as a stream that can be read again. Each use sets its position back to 0
    // before running it; without that, a second execform would start at the end of the data and
    // draw nothing.
    EXPECT_NE(ps.find("/ImageData1\ncurrentfile\n<< /Filter /SubFileDecode\n"), std::string::npos);
    EXPECT_NE(ps.find("         ImageData1 0 setfileposition ImageData1 cvx exec\n"), std::string::npos);
}

TEST_F(ImageCommand, FormKeysOfNameAndPageDoNotRunTogether) {
    // "p1" page 1 and "p" page 11 would both be the text "p11".
    write_file("p1", kVectorEps);
    write_file("p", kVectorEps);
    write_file("in.xml", page_xml("<image src=\"p1\" page=\"1\"/><image src=\"p\" page=\"11\"/>"));
    auto r = run_dotra({"-i", "in.xml", "-o", "out.ps", "-f"});
    ASSERT_EQ(r.code, 0) << r.err;
    std::string ps = read_file("out.ps");
    // With a key of "p11" for both, form 1 would be used twice and form 2 would not exist, so one
    // use of each proves two keys.
    EXPECT_EQ(count(ps, "IDForm1 execform"), 1u);
    EXPECT_EQ(count(ps, "IDForm2 execform"), 1u);
}

TEST(PictureForms, AllFormsUsedIsError24) {
    PictureForms forms;
    // One number is left: the call below still returns kMaxForms itself, and only the call after
    // it throws.
    forms.counter = kMaxForms - 1;
    EXPECT_EQ(next_form_number(forms), kMaxForms);
    try {
        next_form_number(forms);
        FAIL() << "no error";
    } catch (const EngineError& e) {
        EXPECT_EQ(e.code(), kErrFormsUsedUp);
        EXPECT_NE(std::string(e.what()).find("ERROR: All 32768 forms have been used"), std::string::npos);
    }
}

TEST_F(ImageCommand, WholeEpsIsIncludedAndFillsTheBoxFromItsCorner) {
    write_file("logo.eps", kVectorEps);
    write_file("in.xml", page_xml("<image src=\"logo.eps\" width=\"200pt\" height=\"100pt\"/>"));
    auto r = run_dotra({"-i", "in.xml", "-o", "out.ps"});
    ASSERT_EQ(r.code, 0) << r.err;
    std::string ps = read_file("out.ps");
    // The bbox of what is drawn is 10 20 110 70: scale 2 x 2, moved to its corner.
    std::smatch m;
    // The numbers are matched by pattern and compared with a tolerance, because the box is
    // measured from what is drawn and need not be exact. The scale is 200 / 100 and 100 / 50. The
    // move comes after the scale and is therefore in the picture's own units, -10 and -20.
    ASSERT_TRUE(std::regex_search(ps, m, std::regex("([0-9.]+) ([0-9.]+) scale\n(-[0-9.]+) (-[0-9.]+) tr\n")))
        << ps.substr(0, 3000);
    EXPECT_NEAR(std::stod(m[1]), 2.0, 0.01);
    EXPECT_NEAR(std::stod(m[2]), 2.0, 0.01);
    EXPECT_NEAR(std::stod(m[3]), -10.0, 0.1);
    EXPECT_NEAR(std::stod(m[4]), -20.0, 0.1);
    EXPECT_NE(ps.find("%%BeginDocument: logo.eps\n"), std::string::npos);
    EXPECT_NE(ps.find("/showpage {} def /setpagedevice /pop load def"), std::string::npos);
    // The state saved before the picture is restored after it, so its definitions and graphics
    // settings do not reach the rest of the page.
    EXPECT_NE(ps.find("b4_Inc_state restore\n"), std::string::npos);
    EXPECT_EQ(leftovers({"logo.eps", "in.xml", "out.ps"}), std::vector<std::string>{});

    // Upper-case EPS is no ".eps" suffix; the content tells it is PostScript, which ImageMagick may not
    // read here, so it goes the EPS route all the same.
    write_file("LOGO.EPS", kVectorEps);
    write_file("in.xml", page_xml("<image src=\"LOGO.EPS\"/>"));
    r = run_dotra({"-i", "in.xml", "-o", "out.ps"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(read_file("out.ps").find("%%BeginDocument: LOGO.EPS\n"), std::string::npos);
}

TEST_F(ImageCommand, RawPrologBypassOutsideDataGraphics) {
    std::filesystem::create_directories("data/graphics");
    write_file("logo.eps", kVectorEps);
    write_file("data/graphics/key.eps", kVectorEps);
    // The same picture lies in both places, so any difference in the treatment comes from the path
    // alone.
    write_file("in.xml", page_xml("<image src=\"logo.eps\"/><image src=\"data/graphics/key.eps\"/>"));
    auto r = run_dotra({"-i", "in.xml", "-o", "out.ps", "-praw"});
    ASSERT_EQ(r.code, 0) << r.err;
    std::string ps = read_file("out.ps");
    // Copied unchanged, inside the guard that keeps its showpage and setpagedevice from ending the page.
    EXPECT_NE(
        ps.find(
            std::string("/showpage {} def /setpagedevice /pop load def\n") +
            "0 setgray 0 setlinecap 1 setlinewidth 0 setlinejoin 10 setmiterlimit [] 0 setdash newpath\n"),
        std::string::npos);
    // The bytes between the two document comments are compared with the whole source, header and
    // showpage included.
    EXPECT_NE(ps.find(std::string("%%BeginDocument: logo.eps\n") + kVectorEps + "\n%%EndDocument\n"),
              std::string::npos);
    EXPECT_NE(ps.find("%%BeginDocument: data/graphics/key.eps\n"), std::string::npos);
    EXPECT_NE(ps.find("eps2write"), std::string::npos);  // the second one was converted

    // Three raw pictures on one page print as one page.
    write_file("in.xml", page_xml("<image src=\"logo.eps\"/><image src=\"logo.eps\" x=\"50mm\"/>"
                                  "<image src=\"logo.eps\" x=\"100mm\"/>"));
    r = run_dotra({"-i", "in.xml", "-o", "out.ps", "-praw"});
    ASSERT_EQ(r.code, 0) << r.err;
    // The bbox device reports a box for every page it finishes, on standard error, hence the
    // redirection into the file. The finer box it also prints has another name and is not counted.
    // If the showpage of a raw picture took effect, there would be more than one.
    ASSERT_EQ(std::system("gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=bbox out.ps > pages.txt 2>&1"), 0);
    const std::string pages = read_file("pages.txt");
    EXPECT_EQ(count(pages, "%%BoundingBox:"), 1u) << pages;
}

TEST_F(ImageCommand, BadInput) {
    write_file("bad.eps", "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 10 10\nfoo bar\n");
    write_file("notapicture.png", "hello, not a picture");
    write_file("corrupt.pdf", "%PDF-1.4\ngarbage\n");
    // A name that cannot be opened, a directory included, gives -5 before any tool runs. A file
    // that opens but that a tool cannot convert gives -19, and the message tells which tool it
    // was.
    struct Case {
        const char* xml;
        int code;
        const char* text;
    } cases[] = {
        {"<image src=\"missing.png\"/>", -5, "ERROR: Could not open missing.png"},
        {"<image src=\".\"/>", -5, "ERROR: Could not open ."},
        {"<image src=\"notapicture.png\"/>", -19, "ERROR: Could not run convert on image."},
        {"<image src=\"bad.eps\"/>", -19, "ERROR: Could not run eps2eps on image."},
    };
    for (const Case& c : cases) {
        write_file("in.xml", page_xml(c.xml));
        auto r = run_dotra({"-i", "in.xml", "-o", "out.ps", "-q"});
        EXPECT_EQ(r.code, c.code) << c.xml;
        EXPECT_NE(dotra::engine_error_text().find(c.text), std::string::npos) << dotra::engine_error_text();
        // All names of the test are passed each time. What counts is that a failed conversion
        // leaves no working files of its own.
        EXPECT_EQ(leftovers({"in.xml", "out.ps", "bad.eps", "notapicture.png", "corrupt.pdf"}),
                  std::vector<std::string>{})
            << c.xml;
    }
    // Ghostscript reads a corrupt PDF, or a page beyond the last one, as an empty page: a warning.
    for (const char* xml : {"<image src=\"corrupt.pdf\"/>", "<image src=\"page.pdf\" page=\"7\"/>"}) {
        std::filesystem::copy_file(test_support::source_home() + "/examples/pictures/page.pdf", "page.pdf",
                                   std::filesystem::copy_options::overwrite_existing);
        write_file("in.xml", page_xml(xml));
        auto r = run_dotra({"-i", "in.xml", "-o", "out.ps", "-q"});
        EXPECT_EQ(r.code, 0) << xml;
        // The warning is expected even with -q, and the run still succeeds.
        EXPECT_NE(r.err.find("has nothing to draw"), std::string::npos) << xml << r.err;
        std::filesystem::remove("page.pdf");
    }
    // An image without src is left out with a warning, and the document is finished as usual.
    write_file("in.xml", page_xml("<image x=\"1\"/>"));
    auto r = run_dotra({"-i", "in.xml", "-o", "out.ps"});
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.err.find("WARNING: No filename (src) given, image will not be added!"), std::string::npos);
}

TEST_F(ImageCommand, Ascii85ErrorStopsBeforeThePictureIsWritten) {
    // Ghostscript never runs this image (it sits in an unused procedure), so the bbox is measured; the
    // separation still reads its header and finds "~x" in the data.
    std::string body = kMarkerPicture;
    // A replacement of length 0 is an insertion: the procedure goes in just before the drawing
    // starts, inside the part of the picture that is kept.
    body.replace(body.find("0.5 setgray"), 0,
                 "/unused {\n1 1 8[1 0 0 -1 0 1]@X false 3\ncolorimage\nFCfN8~x\n} def\n");
    write_file("pic.gs", body);
    write_file("in.xml", page_xml("<image src=\"pic.gs\" x=\"1\"/>"));
    // The separation that reads the image data is asked for by -pk2cmy.
    auto r = run_dotra({"-i", "in.xml", "-o", "out.ps", "-pk2cmy"});
    EXPECT_EQ(r.code, -19);
    EXPECT_NE(dotra::engine_error_text().find("Error: ~ Inside Ascii85"), std::string::npos)
        << dotra::engine_error_text();
    std::string ps = read_file("out.ps");
    // x="1" without a unit is in millimetres, 2.835 points. Neither this placement nor the body
    // may appear, so the separation has to be finished before the first byte of the picture goes
    // to the output. Written the other way round, a failure would leave half a picture with its
    // save still open.
    EXPECT_EQ(ps.find("save 2.835 0.000 tr"), std::string::npos);
    EXPECT_EQ(ps.find("/pagesave save store 197 dict begin"), std::string::npos);
    EXPECT_EQ(leftovers({"pic.gs", "in.xml", "out.ps"}), std::vector<std::string>{});
}

TEST_F(ImageCommand, NamesThatAShellOrAToolWouldRead) {
    // Each name means something else to a command line or a tool: a space splits arguments, a
    // quote or semicolon ends one, $( ) runs a command, a leading dash looks like an option, and a
    // prefix with a colon names a format to ImageMagick. All six must be taken as plain file
    // names.
    std::string names[] = {"with space.eps",     "quote\"d.eps", "semi;colon.eps",
                           "$(touch pwned).eps", "-dash.eps",    "msl:x.png"};
    std::vector<std::string> own{"in.xml", "out.ps"};
    std::string images;
    for (const std::string& n : names) {
        write_file(n, kVectorEps);
        own.push_back(n);
        // The attribute is written in double quotes, so a quote in the name has to be an entity or
        // the XML would be malformed.
        std::string attr = std::regex_replace(n, std::regex("\""), "&quot;");
        images += "<image src=\"" + attr + "\" width=\"10pt\" height=\"10pt\"/>";
    }
    write_file("in.xml", page_xml(images));
    auto r = run_dotra({"-i", "in.xml", "-o", "out.ps", "-q"});
    ASSERT_EQ(r.code, 0) << r.err << dotra::engine_error_text();
    EXPECT_FALSE(std::filesystem::exists("pwned"));
    // One included document for each of the six names, the one ending in .png too, since its
    // content is PostScript. A command run from a name would have left the file pwned, which the
    // checks on either side would find.
    EXPECT_EQ(count(read_file("out.ps"), "%%EndDocument"), 6u);
    EXPECT_EQ(leftovers(own), std::vector<std::string>{});
}

TEST_F(ImageCommand, RasterPictureIsSeparatedUnderEachRule) {
    // A 2 x 1 PPM: black and white. ImageMagick reads it into a PAM; the EPS is written here.
    write_file("two.ppm", std::string("P6\n2 1\n255\n\x00\x00\x00\xff\xff\xff", 17));
    write_file("in.xml", page_xml("<image src=\"two.ppm\" width=\"20pt\" height=\"10pt\"/>"));
    struct Case {
        const char* prolog;
        // Four bytes for each pixel, in the order cyan, magenta, yellow, black. The black pixel
        // becomes full cyan, magenta and yellow under k2cmy, but black ink alone under pdfx1a. The
        // white pixel is four zeros under both.
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {"k2cmy", {255, 255, 255, 0, 0, 0, 0, 0}},
        {"pdfx1a", {0, 0, 0, 255, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        auto r = run_dotra({"-i", "in.xml", "-o", "out.ps", std::string("-p") + c.prolog});
        ASSERT_EQ(r.code, 0) << r.err;
        std::string ps = read_file("out.ps");
        EXPECT_NE(ps.find("10.000 10.000 scale\n"), std::string::npos);  // 2 x 1 points to 20 x 10
        // The image is 2 by 1 samples of 8 bits with 4 components. The negative height in the
        // matrix puts the first row of the data at the top.
        EXPECT_NE(ps.find("2 1 8[2.000 0.000 0.000 -1.000 0.000 1.000]@X false 4\ncolorimage\n"),
                  std::string::npos);
        EXPECT_EQ(test::first_image_bytes(ps), c.bytes) << c.prolog;
        EXPECT_NE(ps.find("\nDotraSeparatedPictureBegin\n"), std::string::npos);
    }
    // -b: no separation and no ink routing.
    auto r = run_dotra({"-i", "in.xml", "-o", "out.ps", "-pk2cmy", "-b"});
    ASSERT_EQ(r.code, 0) << r.err;
    std::string ps = read_file("out.ps");
    // Three components show that the picture stayed RGB although -pk2cmy is given as well: -b
    // takes precedence over the rule of the prolog.
    EXPECT_NE(ps.find("@X false 3\ncolorimage\n"), std::string::npos);
    EXPECT_EQ(ps.find("\nDotraSeparatedPictureBegin\n"), std::string::npos);
    EXPECT_EQ(ps.find("\nDotraPictureBegin\n"), std::string::npos);
}

}  // namespace
}  // namespace dotra
