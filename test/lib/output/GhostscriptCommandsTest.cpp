/*
 * Compares the argument lists built for PDF, PCL, layout images and image sets with complete
 * expected lists, so a changed order or number format fails too. The commands are only built here,
 * not run. The last tests cover how file names are changed so that Ghostscript does not read them
 * as options, pipes or page number patterns. The program name depends on an environment variable,
 * which the fixture clears before each test.
 */
#include "lib/output/GhostscriptCommands.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace dotra {
namespace {

using Args = std::vector<std::string>;

class GhostscriptCommands : public ::testing::Test {
  protected:
    // Without this, a value from the caller's environment, or the one ImageSet leaves set, would
    // replace the expected "gs".
    void SetUp() override { unsetenv("DOTRA_GS"); }
};

TEST_F(GhostscriptCommands, PdfAndPcl) {
    ToolCommand pdf =
        gs_pdf_command(2400, 595.2755905, 841.8897638, {"-dA", "-sB=x y"}, "out.pdf", "preconv1.ps");
    EXPECT_EQ(pdf.program, "gs");
    // The caller's options go between the device and the output file, and "-sB=x y" stays one
    // argument despite its space. Page sizes are rounded to five decimals: 595.2755905 becomes
    // 595.27559.
    EXPECT_EQ(pdf.args, (Args{"-dQUIET", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-r2400",
                              "-dDEVICEWIDTHPOINTS=595.27559", "-dDEVICEHEIGHTPOINTS=841.88976",
                              "-sDEVICE=pdfwrite", "-dA", "-sB=x y", "-sOutputFile=out.pdf", "preconv1.ps"}));
    ToolCommand pcl = gs_pcl_command(600, 100, 200, {}, "/tmp/o.pcl", "p.ps");
    EXPECT_EQ(pcl.args, (Args{"-dQUIET", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-r600",
                              "-dDEVICEWIDTHPOINTS=100.00000", "-dDEVICEHEIGHTPOINTS=200.00000",
                              "-sDEVICE=pxlcolor", "-sOutputFile=/tmp/o.pcl", "p.ps"}));
    EXPECT_TRUE(pcl.stdout_path.empty() && pcl.stderr_path.empty());
}

TEST_F(GhostscriptCommands, LayoutImagesOnePixelPerGridStep) {
    // 84.6666667 dpi is 25.4 / 0.3, one pixel for each 0.3 mm, so an A4 width of 210 mm gives 700
    // pixels.
    ToolCommand layout = gs_layout_command(595.2755905, 841.8897638, {"-dX"}, "preconv2.ps");
    EXPECT_EQ(
        layout.args,
        (Args{"-dQUIET", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dEPSCrop", "-sDEVICE=pgmraw", "-dDOINTERPOLATE",
              "-r84.6666667", "-dTextAlphaBits=4", "-dGraphicsAlphaBits=4", "-dDEVICEWIDTHPOINTS=595.27559",
              "-dDEVICEHEIGHTPOINTS=841.88976", "-dX", "-sOutputFile=temp%d.pgm", "preconv2.ps"}));
}

TEST_F(GhostscriptCommands, ImageSet) {
    setenv("DOTRA_GS", "/opt/gs", 1);
    // The 4 sets both the text and the graphics alpha bits. The %d after the directory stays
    // single because Ghostscript puts the page number there.
    ToolCommand images = gs_image_command("png16m", 200, 4, 595.27559, 841.88976, {}, "img/", "out.ps");
    EXPECT_EQ(images.program, "/opt/gs");
    EXPECT_EQ(images.args, (Args{"-dQUIET", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dEPSCrop", "-sDEVICE=png16m",
                                 "-dDOINTERPOLATE", "-r200.000000", "-dTextAlphaBits=4",
                                 "-dGraphicsAlphaBits=4", "-dDEVICEWIDTHPOINTS=595.27559",
                                 "-dDEVICEHEIGHTPOINTS=841.88976", "-sOutputFile=img/%d.tmp", "out.ps"}));
}

// File names from the user stay single arguments that Ghostscript takes literally.
TEST_F(GhostscriptCommands, HostileFileNames) {
    // "./" keeps a leading dash from starting an option. The output name is a format for
    // Ghostscript, so its % is doubled.
    ToolCommand pdf = gs_pdf_command(72, 1, 1, {}, "-x %s;$(id).pdf", "-in put.ps");
    EXPECT_EQ(pdf.args.end()[-2], "-sOutputFile=./-x %%s;$(id).pdf");
    EXPECT_EQ(pdf.args.back(), "./-in put.ps");
    EXPECT_EQ(gs_pdf_command(72, 1, 1, {}, "|lp", "%pipe%id").args.end()[-2], "-sOutputFile=./|lp");
    // Input names are not formats: they get the "./" but keep their single %.
    EXPECT_EQ(gs_pdf_command(72, 1, 1, {}, "|lp", "%pipe%id").args.back(), "./%pipe%id");
    // Only the directory's own % is doubled, not the one in %d. A leading @ would name a file of
    // arguments, hence "./@list".
    ToolCommand images = gs_image_command("png16m", 100, 4, 1, 1, {}, "/tmp/100%/d ir/", "@list");
    EXPECT_EQ(images.args.end()[-2], "-sOutputFile=/tmp/100%%/d ir/%d.tmp");
    EXPECT_EQ(images.args.back(), "./@list");
    EXPECT_EQ(gs_image_command("png16m", 100, 4, 1, 1, {}, "", "a.ps").args.end()[-2], "-sOutputFile=%d.tmp");
}

TEST_F(GhostscriptCommands, LiteralOutput) {
    // Each % is doubled on its own, also in a pair: three signs become six.
    EXPECT_EQ(gs_literal_output("a%b%%c"), "a%%b%%%%c");
    EXPECT_EQ(gs_literal_output("%stdout"), "./%%stdout");
    EXPECT_EQ(gs_literal_output("/abs/x.pdf"), "/abs/x.pdf");
}

}  // namespace
}  // namespace dotra
