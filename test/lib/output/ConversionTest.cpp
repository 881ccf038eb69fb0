// Post-processing with the real Ghostscript: PDF, PCL, layout images and image sets with their map.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "lib/EngineError.h"
#include "lib/Run.h"
#include "lib/output/PostProcess.h"
#include "test/lib/output/GsTestSupport.h"
#include "test/lib/tools/TestFiles.h"
#include "test/support/TempDir.h"

namespace dotra {
namespace {

using test::exists;
using test::read_file;

// Drives post_process() on a prepared two-page A4 document and checks what it leaves on disk.
// SetUp() fills run_ and writes the PostScript input; a test then picks a mode through the
// settings, calls post_process_code() and looks at the files, the returned code and error_text_.
// run_ lives through the whole test, so settings made for one call still hold for the next. A
// successful conversion deletes the PostScript, so a test that converts again writes it anew
// first, while a failed one leaves it in place where the tests look for it.
class Conversion : public ::testing::Test {
  protected:
    void SetUp() override {
        // Some tests point DOTRA_GS at a missing program and do not restore it; clearing it here
        // keeps that from reaching the next test in the same process.
        unsetenv("DOTRA_GS");
        run_.doc.w_max = test::kA4WidthPoints;
        run_.doc.h_max = test::kA4HeightPoints;
        run_.doc.page_count = 2;
        run_.doc.pages = {{"cover", "1.2.3.4"}, {"back", "1.2.3.5"}};
        run_.settings.postscript_path = dir_ / "preconv0badc0de.ps";
        test::write_file(run_.settings.postscript_path, test::two_page_postscript());
    }

    // Runs the post-processing; returns the engine error code (0 when none was raised) and keeps the
    // error's text in error_text_.
    int post_process_code() {
        // A test may call this more than once, and a success must not show the text of an earlier
        // failure.
        error_text_.clear();
        try {
            // Exceptions of other types are not caught here: they reach GoogleTest, which fails
            // the test.
            post_process(run_);
        } catch (const EngineError& error) {
            error_text_ = error.text();
            return error.code();
        }
        return 0;
    }
    std::string error_text_;

    // Image mode: the PostScript is the output path itself.
    void use_image_mode(const std::string& image_dir) {
        // Since both paths are the same file, the PostScript is what a successful image run
        // removes as its output.
        run_.settings.output_path = run_.settings.postscript_path;
        run_.settings.image_map_file = dir_ / "map.xml";
        run_.settings.image_dir = image_dir;
    }

    test::TempDir dir_;
    dotra::Run run_;
};

TEST_F(Conversion, PdfHasThePagesAndPageSize) {
    run_.settings.output_path = dir_ / "out.pdf";
    run_.settings.resolution = 600;
    ASSERT_EQ(post_process_code(), 0) << error_text_;
    EXPECT_EQ(read_file(dir_ / "out.pdf").substr(0, 5), "%PDF-");
    EXPECT_FALSE(exists(run_.settings.postscript_path));
    test::TempDir pages;
    // At 72 dpi one pixel is one point, so A4's 595.28 x 841.89 points give 595 x 842 whatever
    // resolution the PDF was made with.
    std::vector<test::ImageSize> sizes = test::render_pages(dir_ / "out.pdf", pages.path(), 72);
    ASSERT_EQ(sizes.size(), 2u);
    for (const test::ImageSize& size : sizes) {
        EXPECT_EQ(size.width, 595);
        EXPECT_EQ(size.height, 842);
    }
}

TEST_F(Conversion, PclIsPclXl) {
    run_.settings.output_path = dir_ / "out.pcl";
    run_.settings.resolution = 300;
    ASSERT_EQ(post_process_code(), 0) << error_text_;
    std::string pcl = read_file(dir_ / "out.pcl");
    // The PCL XL stream header may follow PJL lines, so it is searched for instead of being
    // expected at offset 0.
    EXPECT_NE(pcl.find(") HP-PCL XL;"), std::string::npos);
    EXPECT_FALSE(exists(run_.settings.postscript_path));
}

TEST_F(Conversion, ToolOptionsReachGhostscript) {
    run_.settings.output_path = dir_ / "out.pdf";
    // The second option is quoted, so the quotes have to be taken off before Ghostscript sees it.
    // -dFIXEDMEDIA keeps the document's own page size from overriding the 300 points, which are
    // 300 pixels at 72 dpi instead of A4's 595.
    run_.settings.gs_options = "-dFIXEDMEDIA \"-dDEVICEWIDTHPOINTS=300\"";
    ASSERT_EQ(post_process_code(), 0) << error_text_;
    test::TempDir pages;
    std::vector<test::ImageSize> sizes = test::render_pages(dir_ / "out.pdf", pages.path(), 72);
    ASSERT_EQ(sizes.size(), 2u);
    EXPECT_EQ(sizes[0].width, 300);
}

// A file name that a shell or Ghostscript could misread reaches the disk as it is.
TEST_F(Conversion, HostileOutputNameIsWrittenLiterally) {
    test::WorkingDir cwd(dir_.path());
    // The name stays relative so that its dash comes first, as in an option. The percent sign
    // could be read as a page number format of Ghostscript's output file, and a shell would run
    // the touch command and leave "pwned" in the working directory.
    run_.settings.output_path = "-100% $(touch pwned); a.pdf";
    ASSERT_EQ(post_process_code(), 0) << error_text_;
    EXPECT_EQ(read_file(dir_ / "-100% $(touch pwned); a.pdf").substr(0, 5), "%PDF-");
    EXPECT_FALSE(exists(dir_ / "pwned"));
}

TEST_F(Conversion, UnwritablePdfIsAnIoErrorAndKeepsThePostScript) {
    run_.settings.output_path = dir_ / "no/such/dir/out.pdf";
    EXPECT_EQ(post_process_code(), kErrIo);
    EXPECT_NE(error_text_.find("could not make " + run_.settings.output_path), std::string::npos);
    EXPECT_TRUE(exists(run_.settings.postscript_path));
}

TEST_F(Conversion, MissingGhostscriptIsAnIoError) {
    setenv("DOTRA_GS", "/nonexistent/gs", 1);
    run_.settings.output_path = dir_ / "out.pcl";
    EXPECT_EQ(post_process_code(), kErrIo);
    EXPECT_NE(error_text_.find("/nonexistent/gs could not make"), std::string::npos);
    EXPECT_FALSE(exists(dir_ / "out.pcl"));

    use_image_mode(dir_.path());
    EXPECT_EQ(post_process_code(), kErrIo);
    // In image mode the failure shows at the first rename, when there is no 1.tmp to turn into the
    // first page's image. The test sets no resolution, so 200 is the one in force. rfind(text, 0)
    // == 0 tests for a prefix; more text may follow it.
    EXPECT_EQ(error_text_.rfind("file " + dir_.path().string() + "/1.tmp could not be renamed to " +
                                    dir_.path().string() + "/cover_200.png\n",
                                0),
              0u)
        << error_text_;
}

// Files that an earlier, interrupted run left where Ghostscript writes are never taken for this run's
// output: when Ghostscript makes nothing, the run fails instead of passing them on.
TEST_F(Conversion, LeftoversOfAnEarlierRunAreNotTakenForNewOutput) {
    // Layout images are written to the working directory under fixed names, so it has to be the
    // directory that holds the old files.
    test::WorkingDir cwd(dir_.path());
    setenv("DOTRA_GS", "/nonexistent/gs", 1);
    for (const char* name : {"1.tmp", "2.tmp", "temp1.pgm", "temp2.pgm"})
        test::write_file(dir_ / name, "old");

    use_image_mode(dir_.path());
    EXPECT_EQ(post_process_code(), kErrIo);
    // An old 1.tmp taken for new output would have been renamed to this file.
    EXPECT_FALSE(exists(dir_ / "cover_200.png"));

    // With a map file set the run would make image sets again; clearing it lets the layout
    // renderer decide the mode.
    run_.settings.image_map_file.clear();
    run_.settings.dot_renderer = Renderer::bw_layout;
    test::write_file(run_.settings.postscript_path, test::two_page_postscript());
    // Here the missing Ghostscript raises no error, so the absence of the old images is what shows
    // that they were not reused.
    ASSERT_EQ(post_process_code(), 0) << error_text_;
    EXPECT_FALSE(exists("temp1.pgm"));
    EXPECT_FALSE(exists("temp2.pgm"));
}

TEST_F(Conversion, LayoutImagesHaveOnePixelPerGridStep) {
    test::WorkingDir cwd(dir_.path());
    run_.settings.dot_renderer = Renderer::bw_layout;
    run_.settings.output_path = "out.pdf";  // made by the second pass, not here
    ASSERT_EQ(post_process_code(), 0) << error_text_;
    for (const char* name : {"temp1.pgm", "temp2.pgm"}) {
        test::ImageSize size = test::pnm_size(dir_ / name);
        // 210 x 297 mm in 700 x 990 pixels makes each pixel 0.3 mm wide and high.
        EXPECT_EQ(size.width, 700) << name;
        EXPECT_EQ(size.height, 990) << name;
    }
    EXPECT_FALSE(exists("temp3.pgm"));
    EXPECT_FALSE(exists("out.pdf"));
    EXPECT_FALSE(exists(run_.settings.postscript_path));
}

TEST_F(Conversion, ImageSetsAndImageMap) {
    // The space and the percent sign must come through unchanged in the path given to Ghostscript
    // and in the later rename.
    std::string images = dir_ / "my 100% images";
    std::filesystem::create_directory(images);
    use_image_mode(images);
    run_.settings.image_resolutions = {100, 200};
    run_.settings.image_base_url = "http://host/x";
    run_.doc.title = "My Doc";
    // A page without a name takes its file name from the title, with the space turned into an
    // underscore, and its page address: My_Doc_1.2.3.5.
    run_.doc.pages[1].name = "";
    ASSERT_EQ(post_process_code(), 0) << error_text_;

    // 210 mm / 25.4 x 100 dpi = 826.8, rounded to 827; 297 mm gives 1169. At 200 dpi the sizes are
    // 1653.5 and 2338.6, so 1654 x 2339: rounded from the page size, not doubled from the smaller
    // set.
    EXPECT_EQ(test::png_size(images + "/cover_100.png").width, 827);
    EXPECT_EQ(test::png_size(images + "/My_Doc_1.2.3.5_100.png").height, 1169);
    for (const char* name : {"/cover_200.png", "/My_Doc_1.2.3.5_200.png"}) {
        test::ImageSize size = test::png_size(images + name);
        EXPECT_EQ(size.width, 1654) << name;
        EXPECT_EQ(size.height, 2339) << name;
    }
    EXPECT_FALSE(exists(images + "/1.tmp"));
    EXPECT_FALSE(exists(run_.settings.output_path));

    // width and height are in grid steps and stay the same at each resolution; pixelwidth and
    // pixelheight follow the image.
    auto image = [](int pw, int ph, const char* name) {
        return "\t\t<image startx=\"0\" starty=\"0\" width=\"700\" height=\"990\" pixelwidth=\"" +
               std::to_string(pw) + "\" pixelheight=\"" + std::to_string(ph) +
               "\" type=\"png\" tile=\"no\" url=\"http://host/x/" + name + "\" />\n";
    };
    // The map goes page by page, with the resolutions in the order of the settings. The title
    // keeps its space, and the URL is the base, a slash and the file name, without the image
    // directory.
    EXPECT_EQ(read_file(dir_ / "map.xml"),
              "<imagemap title=\"My Doc\" pages=\"2\">\n"
              "\t<page page=\"1\" pa=\"1.2.3.4\">\n" +
                  image(827, 1169, "cover_100.png") + image(1654, 2339, "cover_200.png") +
                  "\t</page>\n"
                  "\t<page page=\"2\" pa=\"1.2.3.5\">\n" +
                  image(827, 1169, "My_Doc_1.2.3.5_100.png") + image(1654, 2339, "My_Doc_1.2.3.5_200.png") +
                  "\t</page>\n"
                  "</imagemap>\n");
}

// The document's own PostScript (a `postscript` element) writes nowhere during a conversion: not into
// the temporary directory, not beside the output; Ghostscript's private temporary directory is gone
// afterwards and the conversion itself succeeds.
TEST_F(Conversion, DocumentCannotWriteFilesThroughGhostscript) {
    test::TempDir tmp;
    const char* saved = std::getenv("TMPDIR");
    // The value is copied because setenv() may invalidate the pointer from getenv(); afterwards
    // saved serves just to tell an unset variable from an empty one.
    const std::string saved_tmpdir = saved ? saved : "";
    // Ghostscript makes its temporary directory under TMPDIR, so an empty tmp after the run shows
    // that it was removed.
    setenv("TMPDIR", tmp.path().c_str(), 1);
    const std::string targets[] = {tmp / "escaped.txt", dir_ / "escaped.txt",
                                   "/tmp/dotra-escaped-" + tmp.path().filename().string()};
    // stopped catches the error that a refused write raises and pop drops its result, so the
    // program goes on to paint its page and the conversion can still return 0.
    std::string attempts;
    for (const std::string& target : targets)
        attempts += "{(" + target + ") (w) file dup (x) writestring closefile} stopped pop\n";
    test::write_file(run_.settings.postscript_path,
                     "%!PS-Adobe-3.0\n" + attempts + "0 setgray 72 72 144 144 rectfill\nshowpage\n");
    run_.doc.page_count = 1;
    run_.doc.pages.resize(1);
    struct Mode {
        const char* output;
        bool images;
    };
    // The image mode comes last because it sets image_map_file, which would turn a later PDF or
    // PCL round into an image run.
    for (const Mode mode : {Mode{"out.pdf", false}, Mode{"out.pcl", false}, Mode{"", true}}) {
        // Kept in memory because a successful round deletes the file; it is written back at the
        // end of the loop for the next mode.
        const std::string postscript = read_file(run_.settings.postscript_path);
        if (mode.images) {
            use_image_mode(dir_.path().string());
            run_.settings.image_resolutions = {20};
        } else {
            run_.settings.output_path = dir_ / mode.output;
        }
        EXPECT_EQ(post_process_code(), 0) << error_text_;
        for (const std::string& target : targets) EXPECT_FALSE(exists(target)) << target;
        EXPECT_TRUE(std::filesystem::is_empty(tmp.path())) << "Ghostscript's temporary directory was left";
        test::write_file(run_.settings.postscript_path, postscript);
    }
    if (saved)
        setenv("TMPDIR", saved_tmpdir.c_str(), 1);
    else
        unsetenv("TMPDIR");
}

// A run whose PostScript went to standard output has no output file to delete after the images: a file
// named "stdout" in the working directory belongs to somebody else. (The program refuses -x with
// standard output; an in-process caller may still ask for it.)
TEST_F(Conversion, ImagesAfterStandardOutputDeleteNoFileNamedStdout) {
    std::string images = dir_ / "images";
    std::filesystem::create_directory(images);
    use_image_mode(images);
    // This has to follow use_image_mode(), which sets output_path to the PostScript file.
    run_.settings.output_path = "stdout";
    test_support::WorkingDir here(dir_.path());
    test::write_file("stdout", test::two_page_postscript());
    // The result is ignored on purpose: whatever the run returns, the file must keep its content.
    post_process_code();
    EXPECT_EQ(read_file("stdout"), test::two_page_postscript());
}

TEST_F(Conversion, ImageDevicesGiveTheirExtensions) {
    run_.doc.page_count = 1;
    run_.settings.image_resolutions = {20};
    struct Case {
        const char* device;
        const char* file;
        // The first two bytes tell the format: the JPEG start marker, the byte order mark of a
        // little-endian TIFF, and the bitmap signature.
        const char* magic;
    } cases[] = {{"jpeg", "cover_20.jpg", "\xff\xd8"},
                 {"tiff24nc", "cover_20.tiff", "II"},
                 {"bmp16m", "cover_20.bmp", "BM"}};
    for (const Case& c : cases) {
        test::write_file(run_.settings.postscript_path, test::two_page_postscript());
        use_image_mode(dir_.path());
        run_.settings.image_device = c.device;
        ASSERT_EQ(post_process_code(), 0) << c.device << ": " << error_text_;
        EXPECT_EQ(read_file(dir_ / c.file).substr(0, 2), c.magic) << c.device;
        EXPECT_NE(read_file(dir_ / "map.xml").find(std::string("url=\"file://") + c.file + "\""),
                  std::string::npos);
    }
}

TEST_F(Conversion, UnknownImageDeviceIsError13BeforeAnythingIsWritten) {
    use_image_mode(dir_.path());
    run_.settings.image_device = "ppm";
    EXPECT_EQ(post_process_code(), kErrImageEncoder);
    EXPECT_EQ(error_text_.rfind("Error: Unknown encoding exiting\n", 0), 0u);
    // Neither the map nor the PostScript has been touched, so the device is checked before the map
    // is opened and before the input is deleted.
    EXPECT_FALSE(exists(dir_ / "map.xml"));
    EXPECT_TRUE(exists(run_.settings.postscript_path));
}

TEST_F(Conversion, MissingImageDirectoryIsAnIoError) {
    // Ghostscript cannot create 1.tmp in a directory that does not exist, so the error is again
    // that of the first rename.
    use_image_mode(dir_ / "absent");
    EXPECT_EQ(post_process_code(), kErrIo);
    EXPECT_EQ(error_text_.rfind("file " + dir_.path().string() + "/absent/1.tmp could not be renamed to " +
                                    dir_.path().string() + "/absent/cover_200.png\n",
                                0),
              0u)
        << error_text_;
}

TEST_F(Conversion, UnwritableImageMapIsAnIoError) {
    use_image_mode(dir_.path());
    // Set after use_image_mode(), which would put the map back into dir_; the image directory
    // itself stays usable, so the map is the one thing that fails.
    run_.settings.image_map_file = dir_ / "absent/map.xml";
    EXPECT_EQ(post_process_code(), kErrIo);
    EXPECT_EQ(
        error_text_.rfind("output xml " + dir_.path().string() + "/absent/map.xml could not be opened\n", 0),
        0u);
}

}  // namespace
}  // namespace dotra
