/*
 * Checks the steps that turn a page into image files and their map entry: the extension from the
 * device, the page size in whole grid steps, the file name and the XML text. The last test joins
 * them, feeding the grid of an A4 page into the entry for two resolutions.
 */
#include "lib/output/ImageGeneration.h"

#include <gtest/gtest.h>

namespace dotra {
namespace {

constexpr double kA4Width = 210 * kPointsPerMm, kA4Height = 297 * kPointsPerMm;

TEST(ImageExtension, ByTheFirstThreeLettersOfTheDevice) {
    // The match is case-sensitive, and names shorter than three letters are unknown.
    struct Case {
        const char* device;
        const char* extension;  // null: unknown
    } cases[] = {{"png16m", "png"}, {"pnggray", "png"},   {"jpeg", "jpg"},    {"jpegcmyk", "jpg"},
                 {"bmp16m", "bmp"}, {"tiff24nc", "tiff"}, {"tiffg4", "tiff"}, {"pcx24b", "pcx"},
                 {"ppm", nullptr},  {"pn", nullptr},      {"", nullptr},      {"PNG16M", nullptr}};
    for (const Case& c : cases) {
        std::optional<std::string> extension = image_extension(c.device);
        if (c.extension)
            EXPECT_EQ(extension.value_or("<none>"), c.extension) << c.device;
        else
            EXPECT_FALSE(extension) << c.device;
    }
}

TEST(PageGrid, A4IsTrimmedToWholeGridSteps) {
    // 210 / 0.3 = 700 and 297 / 0.3 = 990. A quotient that lands just below a whole number through
    // rounding must not lose a step.
    PageGrid grid = page_grid(kA4Width, kA4Height);
    EXPECT_EQ(grid.steps_x, 700);
    EXPECT_EQ(grid.steps_y, 990);
    EXPECT_NEAR(grid.width, kA4Width, 1e-9);
    // A step is 0.3 / 25.4 * 72 = 0.8504 points, so 100 points are cut to 117 steps, about 99.5
    // points.
    PageGrid ragged = page_grid(100, 100);  // 117.6 steps
    EXPECT_EQ(ragged.steps_x, 117);
    EXPECT_NEAR(ragged.width, 117 * 0.3 / 25.4 * 72, 1e-12);
}

TEST(ImageFileName, PageNameOrTitleAndAddressLabel) {
    // A page name replaces both title and address label; only without one are the two used.
    EXPECT_EQ(image_file_name({"cover", "1.2.3.4"}, "My Doc", 100, "png"), "cover_100.png");
    EXPECT_EQ(image_file_name({"", "1.2.3.4"}, "My Doc", 300, "png"), "My_Doc_1.2.3.4_300.png");
    // The slash becomes "_" and the question mark "#", while dots stay. The resolution is rounded,
    // 99.6 to 100.
    EXPECT_EQ(image_file_name({"a/../b?", "x"}, "t", 99.6, "jpg"), "a_.._b#_100.jpg");
}

TEST(XmlAttributeText, EscapesMarkup) {
    // The & of an entity just written must not be escaped again, or &lt; would turn into &amp;lt;.
    EXPECT_EQ(xml_attribute_text("Tom & \"Jerry\" <1>"), "Tom &amp; &quot;Jerry&quot; &lt;1&gt;");
    EXPECT_EQ(xml_attribute_text("plain 1.2.3.4"), "plain 1.2.3.4");
}

TEST(ImageMapPage, OneImagePerResolution) {
    PageGrid grid = page_grid(kA4Width, kA4Height);
    // Width and height stay in grid steps at both resolutions; only the pixel sizes change,
    // rounded to the nearest: 210 / 25.4 * 200 = 1653.5 gives 1654, and at 300 dpi 2480.3 gives
    // 2480.
    EXPECT_EQ(image_map_page(2, {"back", "1.2.3.5"}, "My Doc", {200, 300}, grid, "png", "file://img/"),
              "\t<page page=\"2\" pa=\"1.2.3.5\">\n"
              "\t\t<image startx=\"0\" starty=\"0\" width=\"700\" height=\"990\" pixelwidth=\"1654\" "
              "pixelheight=\"2339\" type=\"png\" tile=\"no\" url=\"file://img/back_200.png\" />\n"
              "\t\t<image startx=\"0\" starty=\"0\" width=\"700\" height=\"990\" pixelwidth=\"2480\" "
              "pixelheight=\"3508\" type=\"png\" tile=\"no\" url=\"file://img/back_300.png\" />\n"
              "\t</page>\n");
}

}  // namespace
}  // namespace dotra
