// The two PDF writers of the dotra program end to end: the direct writer (the default) against the
// Ghostscript route, the page boxes of both, and how a run fails when Ghostscript rejects a page, dies
// or is missing: error 5, no PDF, nothing left running, no temporary file left.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "lib/output/PdfCompose.h"
#include "lib/tools/ToolRunner.h"
#include "test/lib/tools/TestFiles.h"

namespace dotra {
namespace {

using test::exists;
using test::read_file;

constexpr double kMm = 2.834645669291339;

// Pages of 40 x 30 mm covered by pattern; the bodies go before the pattern.
std::string document(const std::vector<std::string>& bodies, const std::string& attributes = "") {
    std::string xml = "<dotra version=\"1.67\" title=\"Writers\"" + attributes + ">\n";
    for (std::size_t i = 0; i < bodies.size(); ++i)
        xml += "<page width=\"40mm\" height=\"30mm\" pageaddr=\"1.0.0." + std::to_string(i) + "\">" +
               bodies[i] + "<pattern x=\"0\" y=\"0\" width=\"40mm\" height=\"30mm\" patx=\"" +
               std::to_string(200 * i) + "\"/></page>\n";
    return xml + "</dotra>\n";
}

constexpr char kContent[] = "<postscript data=\"0 setgray 10 10 30 25 rectfill\"/>";

class PdfWriters : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("DOTRAHOME", DOTRA_SOURCE_DIR, 1);
        unsetenv("DOTRA_GS");
    }
    void TearDown() override { unsetenv("DOTRA_GS"); }

    struct Result {
        int status;
        std::string err;
    };
    Result dotra(const std::string& xml, std::vector<std::string> args) {
        test::write_file("doc.xml", xml);
        args.insert(args.begin(), {"-i", "doc.xml"});
        int status = run_tool({DOTRA_PROGRAM, args, "dotra.out", "dotra.err"}, false);
        return {status, read_file("dotra.err")};
    }
    // Everything in the directory besides the input, the logs and what the test put there itself.
    std::vector<std::string> leftovers(const std::vector<std::string>& expected = {}) const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
            std::string name = entry.path().filename();
            if (name == "doc.xml" || name == "dotra.out" || name == "dotra.err" ||
                std::find(expected.begin(), expected.end(), name) != expected.end())
                continue;
            names.push_back(name);
        }
        return names;
    }
    bool qpdf_check(const std::string& pdf) {
        return run_tool({"qpdf", {"--check", pdf}, "qpdf.out", ""}, true) == 0;
    }
    // Grey rendering of page n at 300 dpi on a fixed device of 40 x 30 mm.
    std::string render(const std::string& pdf, int page) {
        std::string out = pdf + std::to_string(page) + ".pgm";
        run_tool(
            {"gs",
             {"-dQUIET", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pgmraw", "-r300", "-dFIXEDMEDIA",
              "-dFirstPage=" + std::to_string(page), "-dLastPage=" + std::to_string(page),
              "-dDEVICEWIDTHPOINTS=113.38583", "-dDEVICEHEIGHTPOINTS=85.03937", "-sOutputFile=" + out, pdf},
             "",
             ""},
            true);
        std::string image = read_file(out);
        std::filesystem::remove(out);
        return image;
    }
    // A stand-in for Ghostscript: the real one, except that it runs body first.
    void wrap_ghostscript(const std::string& body) {
        test::write_file("fake-gs", "#!/bin/sh\n" + body + "\nexec gs \"$@\"\n");
        std::filesystem::permissions("fake-gs", std::filesystem::perms::owner_all);
        setenv("DOTRA_GS", (dir_.path() / "fake-gs").c_str(), 1);
    }

    test::TempDir dir_;
    test::WorkingDir cwd_{dir_.path()};
};

TEST_F(PdfWriters, DirectPdfDrawsWhatTheGhostscriptRouteDraws) {
    // Pages with and without content of their own, on several Ghostscript processes. Dots of 0.08 mm are
    // a pixel or two at 300 dpi, so single dot pixels may differ (that the same dots are read from both
    // is the pattern read-back test's); without dots (-d0) the pages must be the same within
    // anti-aliasing.
    const std::string xml = document({kContent, "", kContent, ""});
    for (const std::vector<std::string>& more : {std::vector<std::string>{},
                                                 {"--gsworkers", "2"},
                                                 {"-d3"},
                                                 {"-c", "2mm", "--gsworkers", "1"},
                                                 {"--pdfflate", "1"},
                                                 {"-d0"}}) {
        const bool dots = std::find(more.begin(), more.end(), "-d0") == more.end();
        std::string what;
        for (const auto& m : more) what += m + " ";
        SCOPED_TRACE(what);
        std::vector<std::string> direct = {"-o", "direct.pdf"},
                                 old = {"-o", "gs.pdf", "--pdfwriter", "ghostscript"};
        direct.insert(direct.end(), more.begin(), more.end());
        old.insert(old.end(), more.begin(), more.end());
        Result a = dotra(xml, direct), b = dotra(xml, old);
        ASSERT_EQ(a.status, 0) << a.err;
        ASSERT_EQ(b.status, 0) << b.err;
        EXPECT_TRUE(qpdf_check("direct.pdf"));
        EXPECT_TRUE(qpdf_check("gs.pdf"));
        EXPECT_EQ(pdf_page_count("direct.pdf"), 4);
        EXPECT_EQ(pdf_page_count("gs.pdf"), 4);
        EXPECT_TRUE(leftovers({"direct.pdf", "gs.pdf", "qpdf.out"}).empty());
        for (int page = 1; page <= 4; ++page) {
            std::string x = render("direct.pdf", page), y = render("gs.pdf", page);
            ASSERT_EQ(x.size(), y.size()) << "page " << page;
            std::size_t differing = 0, dark = 0;
            for (std::size_t i = 0; i < x.size(); ++i) {
                const auto p = static_cast<unsigned char>(x[i]), q = static_cast<unsigned char>(y[i]);
                differing += (p < 128) != (q < 128);
                dark += q < 128;
            }
            // The dots, and the rectangle on odd pages.
            if (dots || page % 2 == 1) {
                EXPECT_GT(dark, x.size() / 20) << "page " << page;
            }
            if (!dots) {
                EXPECT_LE(differing, x.size() / 1000)
                    << "page " << page << ": " << differing << " pixels differ";
                continue;
            }
            // With dots: the ink of every block of 12 x 12 pixels (about 1 mm) the same within a column of
            // dots. A binary PGM: "P5", a comment line, "<width> <height>", "255" and the pixels.
            std::size_t width = 0, height = 0;
            const std::size_t size_line = x.find('\n', x.find("\n#") + 1) + 1;
            ASSERT_EQ(std::sscanf(x.c_str() + size_line, "%zu %zu", &width, &height), 2);
            ASSERT_GE(x.size(), width * height);
            const std::size_t header = x.size() - width * height, block = 12;
            std::size_t blocks = 0, unequal = 0;
            for (std::size_t by = 0; by + block <= height; by += block)
                for (std::size_t bx = 0; bx + block <= width; bx += block) {
                    long sum_x = 0, sum_y = 0;
                    for (std::size_t yy = by; yy < by + block; ++yy)
                        for (std::size_t xx = bx; xx < bx + block; ++xx) {
                            sum_x += static_cast<unsigned char>(x[header + yy * width + xx]);
                            sum_y += static_cast<unsigned char>(y[header + yy * width + xx]);
                        }
                    ++blocks;
                    unequal += std::labs(sum_x - sum_y) > static_cast<long>(32 * block * block);
                }
            EXPECT_LE(unequal, blocks / 100)
                << "page " << page << ": " << unequal << " of " << blocks << " blocks";
        }
    }
}

// Dots snapped to 600 dpi (-l) are the same pixels whichever way the page goes: the PostScript's square
// glyphs, the direct writer's stencil and the Ghostscript route's PDF, on a page whose frame does not fall
// on whole pixels (a displacement of 1.17 pixels rounded alike) and with two pages in a row.
TEST_F(PdfWriters, SnappedDotsAreTheSamePixelsInEveryWriter) {
    const std::string xml = document({"", ""}, " ppc=\"\"");
    struct Output {
        std::string file;
        std::vector<std::string> switches;
    };
    const std::vector<Output> outputs = {
        {"doc.ps", {}}, {"direct.pdf", {}}, {"gs.pdf", {"--pdfwriter", "ghostscript"}}};
    std::vector<std::string> pixels;
    for (const Output& o : outputs) {
        std::vector<std::string> args = {"-o", o.file, "-l"};
        args.insert(args.end(), o.switches.begin(), o.switches.end());
        Result r = dotra(xml, args);
        ASSERT_EQ(r.status, 0) << o.file << ": " << r.err;
        const std::string out = o.file + ".pbm";
        ASSERT_EQ(run_tool({"gs",
                            {"-dQUIET", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pbmraw", "-r600",
                             "-dFIXEDMEDIA", "-dDEVICEWIDTHPOINTS=113.38583", "-dDEVICEHEIGHTPOINTS=85.03937",
                             "-sOutputFile=" + out, o.file},
                            "",
                            ""},
                           true),
                  0);
        pixels.push_back(read_file(out));
        ASSERT_GT(pixels.back().size(), 2u * 119 * 709) << o.file;  // two pages of 945 x 709 pixels
    }
    EXPECT_TRUE(pixels[0] == pixels[1]) << "the PostScript and the direct PDF differ";
    EXPECT_TRUE(pixels[0] == pixels[2]) << "the PostScript and the Ghostscript route's PDF differ";
}

TEST_F(PdfWriters, EveryPageKeepsItsOwnBoxes) {
    // A small page before a large one, with crop marks and 2 mm bleed: neither is cut to the other's size
    // and each keeps its marks.
    const std::string xml =
        "<dotra version=\"1.67\"><page width=\"40mm\" height=\"30mm\"/><page width=\"60mm\" "
        "height=\"80mm\">" +
        std::string(kContent) + "</page></dotra>";
    for (const char* writer : {"direct", "ghostscript"}) {
        SCOPED_TRACE(writer);
        Result r = dotra(xml, {"-o", "out.pdf", "-c", "2mm", "--pdfwriter", writer});
        ASSERT_EQ(r.status, 0) << r.err;
        std::vector<PageBoxes> boxes = read_page_boxes("out.pdf");
        ASSERT_EQ(boxes.size(), 2u);
        const double sizes[2][2] = {{40, 30}, {60, 80}};
        for (int i = 0; i < 2; ++i) {
            const PageBoxes& b = boxes[static_cast<std::size_t>(i)];
            // The trim box is the page itself, the bleed box 2 mm (rounded down to grid steps) around it,
            // the media box 22 mm of marks around that.
            EXPECT_NEAR(b.trim.x1 - b.trim.x0, sizes[i][0] * kMm, 0.01);
            EXPECT_NEAR(b.trim.y1 - b.trim.y0, sizes[i][1] * kMm, 0.01);
            EXPECT_NEAR(b.trim.x0 - b.bleed.x0, 6 * 0.8503937007874016, 0.01);
            EXPECT_NEAR(b.bleed.y1 - b.trim.y1, 6 * 0.8503937007874016, 0.01);
            EXPECT_NEAR(b.trim.x0 - b.media.x0, 22 * kMm, 0.01);
            EXPECT_NEAR(b.media.y1 - b.trim.y1, 22 * kMm, 0.01);
        }
        EXPECT_TRUE(qpdf_check("out.pdf"));
    }
}

TEST_F(PdfWriters, PatternOnlyPagesNeverStartGhostscript) {
    wrap_ghostscript("case \"$*\" in *pdfwrite*) touch ran-pdfwrite;; esac");
    Result r = dotra(document({"", ""}), {"-o", "out.pdf"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(exists("ran-pdfwrite"));
    EXPECT_EQ(pdf_page_count("out.pdf"), 2);
    EXPECT_TRUE(qpdf_check("out.pdf"));
    // One page with content: Ghostscript runs for it.
    r = dotra(document({"", kContent}), {"-o", "out.pdf"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(exists("ran-pdfwrite"));
}

TEST_F(PdfWriters, ContentThatGhostscriptRejectsFailsNamingThePage) {
    for (const char* workers : {"1", "3"}) {
        SCOPED_TRACE(workers);
        Result r = dotra(document({kContent, "<postscript data=\"nosuchoperator\"/>", kContent}),
                         {"-o", "out.pdf", "--gsworkers", workers});
        EXPECT_EQ(r.status, 5);
        EXPECT_NE(r.err.find("the content of page 2 was not converted"), std::string::npos) << r.err;
        EXPECT_FALSE(exists("out.pdf"));
        EXPECT_TRUE(leftovers().empty()) << leftovers().front();
    }
    // The Ghostscript route names the page too, and keeps the PostScript for another try.
    Result r = dotra(document({kContent, "<postscript data=\"nosuchoperator\"/>", kContent}),
                     {"-o", "out.pdf", "--pdfwriter", "ghostscript"});
    EXPECT_EQ(r.status, 5);
    EXPECT_NE(r.err.find("Ghostscript stopped on page 2"), std::string::npos) << r.err;
    EXPECT_FALSE(exists("out.pdf"));
    ASSERT_EQ(leftovers().size(), 1u);
    EXPECT_TRUE(leftovers().front().starts_with("preconv"));
}

TEST_F(PdfWriters, AKilledWorkerFailsTheRunAndLeavesNothingBehind) {
    // The worker that converts page 2 kills itself; the others would run for a minute unless they are
    // stopped. Every worker notes its process id.
    wrap_ghostscript(
        "eval input=\\${$#}\n"
        "case \"$*\" in *pdfwrite*) echo $$ >> pids;; *) exec gs \"$@\";; esac\n"
        "if grep -q 'content page 2$' \"$input\" || case \"$*\" in *FirstPage=2*) true;; *) false;; esac; "
        "then\n"
        "  kill -9 $$\n"
        "fi\n"
        "sleep 60");
    const auto start = std::chrono::steady_clock::now();
    Result r = dotra(document({kContent, kContent, kContent}), {"-o", "out.pdf", "--gsworkers", "3"});
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    EXPECT_EQ(r.status, 5);
    EXPECT_NE(r.err.find("stopped by signal 9"), std::string::npos) << r.err;
    EXPECT_FALSE(exists("out.pdf"));
    std::ifstream pids("pids");
    int pid = 0, count = 0;
    while (pids >> pid) {
        ++count;
        EXPECT_NE(kill(pid, 0), 0) << "worker " << pid << " still runs";
    }
    // Workers stopped before they got as far as noting themselves are not in the list.
    EXPECT_GE(count, 1);
    EXPECT_LE(count, 3);
    EXPECT_TRUE(leftovers({"fake-gs", "pids"}).empty()) << leftovers({"fake-gs", "pids"}).front();
}

TEST_F(PdfWriters, MissingGhostscriptFailsOnlyPagesWithContent) {
    setenv("DOTRA_GS", "/nonexistent/gs", 1);
    Result r = dotra(document({"", kContent}), {"-o", "out.pdf"});
    EXPECT_EQ(r.status, 5);
    EXPECT_NE(r.err.find("/nonexistent/gs could not be started"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("could not make out.pdf: the content of page 2"), std::string::npos) << r.err;
    EXPECT_FALSE(exists("out.pdf"));
    EXPECT_TRUE(leftovers().empty());
    r = dotra(document({"", ""}), {"-o", "out.pdf"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(qpdf_check("out.pdf"));
}

TEST_F(PdfWriters, ParallelPageImagesAreTheSerialOnes) {
    const std::string xml = document({kContent, "", kContent, "", kContent});
    std::vector<std::string> names;
    for (const char* workers : {"1", "2", "5"}) {
        SCOPED_TRACE(workers);
        const std::string dir = std::string("img") + workers;
        std::filesystem::create_directory(dir);
        Result r = dotra(
            xml, {"-d1", "-o", "doc.ps", "-x", dir + ".xml", "-t", dir, "-r100,150", "--gsworkers", workers});
        ASSERT_EQ(r.status, 0) << r.err;
        std::vector<std::string> files;
        for (const auto& entry : std::filesystem::directory_iterator(dir))
            files.push_back(entry.path().filename());
        std::sort(files.begin(), files.end());
        EXPECT_EQ(files.size(), 10u);
        if (names.empty()) names = files;
        EXPECT_EQ(files, names);
        for (const std::string& name : files)
            EXPECT_EQ(read_file(dir + "/" + name), read_file("img1/" + name)) << name;
        EXPECT_EQ(read_file(dir + ".xml"), read_file("img1.xml"));
    }
}

// The rows of one-dot letters a file shows: "(...) n" lines of PostScript, "Tm (...) Tj" lines of the
// direct writer's uncompressed pattern layer.
std::vector<std::string> shown_rows(const std::string& text, bool pdf) {
    std::vector<std::string> rows;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string_view line(text.data() + at, end - at);
        if (pdf) {
            const auto open = line.find(" Tm (");
            if (open != std::string_view::npos && line.ends_with(") Tj"))
                rows.emplace_back(line.substr(open + 5, line.size() - open - 9));
        } else if (line.starts_with("(") && line.ends_with(") n")) {
            rows.emplace_back(line.substr(1, line.size() - 4));
        }
        at = end + 1;
    }
    return rows;
}

TEST_F(PdfWriters, BigAndSmallDotsGoIntoThePdfAsIntoThePostScript) {
    // -pbw: the layout pass makes the page images, the dot pass reads them; the PDF shows the very rows
    // of big and small dots that the PostScript shows.
    const std::string xml = document({"", ""}, " ppc=\"\"");
    Result ps = dotra(xml, {"-pbw", "-o", "bw.ps"});
    ASSERT_EQ(ps.status, 0) << ps.err;
    Result pdf = dotra(xml, {"-pbw", "-o", "bw.pdf"});
    ASSERT_EQ(pdf.status, 0) << pdf.err;
    const std::vector<std::string> a = shown_rows(read_file("bw.ps"), false),
                                   b = shown_rows(read_file("bw.pdf"), true);
    EXPECT_EQ(a.size(), 2u * 101u);  // every row of both pages (30 mm: 100 grid steps, 101 rows)
    EXPECT_TRUE(a == b);
    EXPECT_NE(read_file("bw.pdf").find("/U "), std::string::npos);  // the big-dot glyphs are there
    EXPECT_TRUE(qpdf_check("bw.pdf"));
    EXPECT_TRUE(leftovers({"bw.ps", "bw.pdf", "qpdf.out"}).empty());
}

TEST_F(PdfWriters, UnknownWriterIsASwitchError) {
    Result r = dotra(document({""}), {"-o", "out.pdf", "--pdfwriter", "fast"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("--pdfwriter is direct or ghostscript"), std::string::npos) << r.err;
    EXPECT_FALSE(exists("out.pdf"));
}

}  // namespace
}  // namespace dotra
