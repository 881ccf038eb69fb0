// The dotra program end to end: PDF, PCL, image sets, the black-and-white two-pass mode and printing.
// Every test runs dotra in a directory of its own, since Ghostscript and the engine make files in the
// current directory.
#include <gtest/gtest.h>

#include <cups/cups.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "lib/tools/ToolRunner.h"
#include "test/lib/output/GsTestSupport.h"
#include "test/lib/output/PrivateCups.h"
#include "test/lib/tools/TestFiles.h"

namespace dotra {
namespace {

using test::exists;
using test::read_file;

// A 40 x 30 mm page (133 x 100 grid steps): a black rectangle and a grey gradient drawn with the
// postscript element, under a pattern that covers the page.
constexpr char kDocument[] = R"(<dotra version="1.67" title="E2E Doc">
  <page name="front" width="40mm" height="30mm">
    <postscript data="0 setgray 10 10 30 25 rectfill"/>
    <postscript data="0 1 19 { dup 20 div setgray 50 exch 3 mul 10 add 50 3 rectfill } for"/>
    <pattern x="0mm" y="0mm" width="40mm" height="30mm"/>
  </page>
</dotra>
)";

class EndToEnd : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("DOTRAHOME", DOTRA_SOURCE_DIR, 1);
        unsetenv("DOTRA_GS");
        test::write_file("doc.xml", kDocument);
    }

    struct Result {
        int status;
        std::string out, err;
    };
    Result dotra(std::vector<std::string> args) {
        args.insert(args.begin(), {"-i", "doc.xml"});
        int status = run_tool({DOTRA_PROGRAM, args, "dotra.out", "dotra.err"}, false);
        return {status, read_file("dotra.out"), read_file("dotra.err")};
    }

    // Files the engine or Ghostscript left in the working directory, beside the input and the logs.
    std::vector<std::string> leftovers() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
            std::string name = entry.path().filename();
            if (name.starts_with("temp") || name.starts_with("preconv")) names.push_back(name);
        }
        return names;
    }

    // A grey rendering of one page at 600 dpi on the document's page size.
    std::string render(const std::string& file) {
        std::string out = file + ".pgm";
        run_tool(
            {"gs",
             {"-dQUIET", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pgmraw", "-r600", "-dFIXEDMEDIA",
              "-dDEVICEWIDTHPOINTS=113.38583", "-dDEVICEHEIGHTPOINTS=85.03937", "-sOutputFile=" + out, file},
             "",
             ""},
            true);
        return read_file(out);
    }

    test::TempDir dir_;
    test::WorkingDir cwd_{dir_.path()};
};

TEST_F(EndToEnd, PdfCarriesTheSameDotsAsThePostScript) {
    Result ps = dotra({"-o", "doc.ps"});
    ASSERT_EQ(ps.status, 0) << ps.err;
    Result pdf = dotra({"-o", "doc.pdf"});
    ASSERT_EQ(pdf.status, 0) << pdf.err;
    EXPECT_EQ(read_file("doc.pdf").substr(0, 5), "%PDF-");
    EXPECT_TRUE(leftovers().empty());

    test::TempDir pages;
    std::vector<test::ImageSize> sizes = test::render_pages("doc.pdf", pages.path(), 600);
    ASSERT_EQ(sizes.size(), 1u);
    EXPECT_EQ(sizes[0].width, 945);  // 40 mm at 600 dpi
    EXPECT_EQ(sizes[0].height, 709);

    std::string from_ps = render("doc.ps"), from_pdf = render("doc.pdf");
    ASSERT_EQ(from_ps.size(), from_pdf.size());
    std::size_t differing = 0, dark = 0;
    for (std::size_t i = 0; i < from_ps.size(); ++i) {
        auto a = static_cast<unsigned char>(from_ps[i]), b = static_cast<unsigned char>(from_pdf[i]);
        differing += (a < 128) != (b < 128);
        dark += a < 128;
    }
    EXPECT_GT(dark, from_ps.size() / 5);  // the rectangle, the gradient's dark half and the dots
    EXPECT_LE(differing, from_ps.size() / 1000) << differing << " of " << from_ps.size() << " pixels differ";
}

TEST_F(EndToEnd, Pcl) {
    Result pcl = dotra({"-o", "doc.pcl", "--resolution", "300"});
    ASSERT_EQ(pcl.status, 0) << pcl.err;
    EXPECT_NE(read_file("doc.pcl").find(") HP-PCL XL;"), std::string::npos);
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(EndToEnd, MissingGhostscriptFailsTheConversion) {
    setenv("DOTRA_GS", "/nonexistent/gs", 1);
    Result pdf = dotra({"-o", "doc.pdf", "--pdfwriter", "ghostscript"});
    EXPECT_EQ(pdf.status, 5);
    EXPECT_NE(pdf.err.find("/nonexistent/gs could not be started"), std::string::npos) << pdf.err;
    EXPECT_NE(pdf.err.find("could not make doc.pdf"), std::string::npos) << pdf.err;
    EXPECT_EQ(leftovers().size(), 1u);  // the PostScript is kept for another try
    EXPECT_FALSE(exists("doc.pdf"));
}

TEST_F(EndToEnd, ImageSetsWithTheirMap) {
    std::filesystem::create_directory("img");
    Result images = dotra(
        {"-o", "doc.ps", "-x", "map.xml", "-t", "img", "-u", "http://host/i", "-r100,300", "-e", "png16m"});
    ASSERT_EQ(images.status, 0) << images.err;
    EXPECT_EQ(test::png_size("img/front_100.png").width, 157);
    EXPECT_EQ(test::png_size("img/front_300.png").width, 471);
    EXPECT_EQ(test::png_size("img/front_300.png").height, 354);
    EXPECT_FALSE(exists("doc.ps"));
    std::string map = read_file("map.xml");
    EXPECT_TRUE(map.starts_with("<imagemap title=\"E2E Doc\" pages=\"1\">\n\t<page page=\"1\" pa=\"")) << map;
    EXPECT_NE(
        map.find("\t\t<image startx=\"0\" starty=\"0\" width=\"133\" height=\"100\" pixelwidth=\"471\" "
                 "pixelheight=\"354\" type=\"png\" tile=\"no\" url=\"http://host/i/front_300.png\" />\n"),
        std::string::npos)
        << map;
    EXPECT_TRUE(map.ends_with("\t</page>\n</imagemap>\n"));

    Result jpeg = dotra({"-o", "doc.ps", "-x", "map.xml", "-t", "img", "-r50", "-e", "jpeg"});
    ASSERT_EQ(jpeg.status, 0) << jpeg.err;
    EXPECT_EQ(read_file("img/front_50.jpg").substr(0, 2), "\xff\xd8");

    Result ppm = dotra({"-o", "doc.ps", "-x", "map.xml", "-e", "ppm"});
    EXPECT_EQ(ppm.status, 13);
    EXPECT_NE(ppm.err.find("Error: Unknown encoding exiting"), std::string::npos) << ppm.err;
}

// Renderer 5 rows: big dots (upper case, or 14 for the undisplaced dot) where the layout image is dark.
TEST_F(EndToEnd, BlackAndWhiteModeMakesBigDotsWhereThePageIsDark) {
    Result bw = dotra({"-o", "bw.ps", "-pbw"});
    ASSERT_EQ(bw.status, 0) << bw.err;
    EXPECT_TRUE(leftovers().empty());

    std::vector<std::string> rows;
    std::string ps = read_file("bw.ps");
    for (std::size_t at = 0; (at = ps.find("\n(", at)) != std::string::npos;) {
        std::size_t end = ps.find(") n\n", at);
        if (end == std::string::npos) break;
        rows.push_back(ps.substr(at + 2, end - at - 2));
        at = end;
    }
    ASSERT_GE(rows.size(), 100u);
    auto big = [](char c) { return c == 'U' || c == 'D' || c == 'L' || c == 'R' || c == 14; };
    // The black rectangle spans x 10..40 pt and y 10..35 pt: columns 12..47, rows 59..88 from the top.
    std::size_t inside = 0, inside_big = 0, white_big = 0;
    for (std::size_t j = 0; j < 100; ++j)
        for (std::size_t k = 0; k < rows[j].size() && k < 133; ++k) {
            bool in_rect = j >= 60 && j <= 87 && k >= 13 && k <= 46;
            bool white = k < 10 || (j < 50 && k < 55);
            if (in_rect) {
                ++inside;
                inside_big += big(rows[j][k]);
            }
            if (white) white_big += big(rows[j][k]);
        }
    EXPECT_GT(inside_big, inside * 7 / 10) << inside_big << " of " << inside;
    EXPECT_EQ(white_big, 0u);

    Result pdf = dotra({"-o", "bw.pdf", "-pbw"});
    ASSERT_EQ(pdf.status, 0) << pdf.err;
    EXPECT_EQ(read_file("bw.pdf").substr(0, 5), "%PDF-");
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(EndToEnd, PrintsThroughCups) {
    test::PrivateCups cups(std::vector<test::TestQueue>{{"office", "Office laser"}});
    if (!cups.failure().empty()) GTEST_SKIP() << cups.failure();
    Result list = dotra({"-0"});
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_EQ(list.out, "1 - Office laser\n");
    EXPECT_EQ(dotra({"-2"}).status, 26);

    Result file = dotra({"-o", "doc.ps"});
    ASSERT_EQ(file.status, 0) << file.err;
    Result printed = dotra({"-1"});
    ASSERT_EQ(printed.status, 0) << printed.err;
    std::string data, title, options;
    ASSERT_TRUE(cups.wait_for_job("office", data, title, &options));
    EXPECT_EQ(data, "\x1b%-12345X@PJL \n@PJL ENTER LANGUAGE = POSTSCRIPT \n" + read_file("doc.ps"));
    EXPECT_EQ(title, "out.ps");
    EXPECT_FALSE(exists("out.ps"));
    // A raw queue tells nothing of its printer: no warning, k2cmy or not.
    Result k2cmy = dotra({"-pk2cmy", "-1"});
    ASSERT_EQ(k2cmy.status, 0) << k2cmy.err;
    EXPECT_EQ(k2cmy.err.find("Warning: printer"), std::string::npos) << k2cmy.err;
    ASSERT_TRUE(cups.wait_for_job("office", data, title));
    // The job asks for the page's own paper (40 x 30 mm), unscaled, at 600 dpi (the backend gets
    // fit-to-page=false as nofit-to-page).
    EXPECT_NE(options.find("media=custom_40x30mm"), std::string::npos) << options;
    for (const char* o : {"print-scaling=none", "nofit-to-page", "Resolution=600dpi"})
        EXPECT_NE(options.find(o), std::string::npos) << o << " in " << options;
}

// A black-only 300 dpi queue with Letter paper only: the run warns, naming the queue, of each thing that
// spoils the dots (the resolution and black-only with k2cmy when the job is made ready, the paper at the
// first page, from that page's real size), and prints all the same.
TEST_F(EndToEnd, PrintingWarnsOfWhatTheQueueLacks) {
    const std::string ppd = R"PPD(*PPD-Adobe: "4.3"
*FormatVersion: "4.3"
*FileVersion: "1.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "LETTER.PPD"
*Manufacturer: "Test"
*Product: "(Letter laser)"
*ModelName: "Letter laser"
*ShortNickName: "Letter laser"
*NickName: "Letter laser"
*PSVersion: "(3010.000) 0"
*LanguageLevel: "3"
*ColorDevice: False
*DefaultColorSpace: Gray
*FileSystem: False
*Throughput: "1"
*OpenUI *PageSize/Page Size: PickOne
*DefaultPageSize: Letter
*PageSize Letter/US Letter: "<</PageSize[612 792]>>setpagedevice"
*CloseUI: *PageSize
*OpenUI *PageRegion/Page Region: PickOne
*DefaultPageRegion: Letter
*PageRegion Letter/US Letter: "<</PageSize[612 792]>>setpagedevice"
*CloseUI: *PageRegion
*DefaultImageableArea: Letter
*ImageableArea Letter/US Letter: "18 36 594 756"
*DefaultPaperDimension: Letter
*PaperDimension Letter/US Letter: "612 792"
*OpenUI *Resolution/Resolution: PickOne
*DefaultResolution: 300dpi
*Resolution 300dpi/300 dpi: "<</HWResolution[300 300]>>setpagedevice"
*CloseUI: *Resolution
)PPD";
    test::PrivateCups cups(std::vector<test::TestQueue>{{"office", "", ppd}});
    if (!cups.failure().empty()) GTEST_SKIP() << cups.failure();
    Result printed = dotra({"-pk2cmy", "-1"});
    ASSERT_EQ(printed.status, 0) << printed.err;
    for (const char* warning :
         {"Warning: printer office prints at 300 dpi at most",
          "Warning: printer office prints black only: k2cmy cannot",
          "Warning: printer office has no paper of 40 x 30 mm (custom_40x30mm_40x30mm)"})
        EXPECT_NE(printed.err.find(warning), std::string::npos) << warning << " in " << printed.err;
    std::string data, title, options;
    ASSERT_TRUE(cups.wait_for_job("office", data, title, &options));
    EXPECT_TRUE(data.starts_with("\x1b%-12345X@PJL \n@PJL ENTER LANGUAGE = POSTSCRIPT \n%!PS-Adobe-3.0"))
        << data.substr(0, 80);
    EXPECT_NE(options.find("media=custom_40x30mm"), std::string::npos) << options;
}

// The black-and-white mode prints once, the document of its second pass; the layout of the first pass
// only becomes the layout images.
TEST_F(EndToEnd, BlackAndWhiteModePrintsOnlyTheFinishedDocument) {
    test::PrivateCups cups(std::vector<test::TestQueue>{{"office", ""}});
    if (!cups.failure().empty()) GTEST_SKIP() << cups.failure();
    Result file = dotra({"-o", "bw.ps", "-pbw"});
    ASSERT_EQ(file.status, 0) << file.err;
    Result printed = dotra({"-pbw", "-1"});
    ASSERT_EQ(printed.status, 0) << printed.err;
    std::string data, title;
    ASSERT_TRUE(cups.wait_for_job("office", data, title));
    auto without_date = [](std::string text) {
        std::size_t at = text.find("%%CreationDate");
        if (at != std::string::npos) text.erase(at, text.find('\n', at) - at);
        return text;
    };
    EXPECT_EQ(without_date(data),
              without_date("\x1b%-12345X@PJL \n@PJL ENTER LANGUAGE = POSTSCRIPT \n" + read_file("bw.ps")));
    cups_job_t* jobs = nullptr;
    int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, "office", 0, CUPS_WHICHJOBS_ALL);
    EXPECT_EQ(count, 1) << cupsLastErrorString();
    cupsFreeJobs(count, jobs);
    EXPECT_TRUE(leftovers().empty());
}

// A run that fails after its print job was started sends nothing to the printer: neither the part of
// the document written so far nor a job holding only the PJL preamble.
TEST_F(EndToEnd, FailedRunPrintsNothing) {
    test::PrivateCups cups(std::vector<test::TestQueue>{{"office", ""}});
    if (!cups.failure().empty()) GTEST_SKIP() << cups.failure();
    test::write_file("bad.xml",
                     "<dotra version=\"1.67\"><page><postscript data=\"0 0 9 9 rectfill\"/></dotra>");
    EXPECT_EQ(run_tool({DOTRA_PROGRAM, {"-i", "bad.xml", "-1"}, "dotra.out", "dotra.err"}, false), 6);
    EXPECT_EQ(run_tool({DOTRA_PROGRAM, {"-i", "missing.xml", "-1"}, "dotra.out", "dotra.err"}, false), 5);

    // The input is checked before the output is opened: a missing input never starts a job.
    cups_job_t* jobs = nullptr;
    int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, "office", 0, CUPS_WHICHJOBS_ALL);
    EXPECT_EQ(count, 1) << cupsLastErrorString();
    for (int i = 0; i < count; ++i) EXPECT_EQ(jobs[i].state, IPP_JSTATE_CANCELED) << "job " << jobs[i].id;
    cupsFreeJobs(count, jobs);

    // The first job that reaches the printer is the one of the good run that follows.
    ASSERT_EQ(dotra({"-o", "doc.ps"}).status, 0);
    ASSERT_EQ(dotra({"-1"}).status, 0);
    std::string data, title;
    ASSERT_TRUE(cups.wait_for_job("office", data, title));
    EXPECT_EQ(data, "\x1b%-12345X@PJL \n@PJL ENTER LANGUAGE = POSTSCRIPT \n" + read_file("doc.ps"));
}

}  // namespace
}  // namespace dotra
