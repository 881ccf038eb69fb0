// The examples through the engine, rendered by Ghostscript at printer resolutions for every dot font,
// read back by the verifier's reader: every window decodes, to the position the engine placed there,
// and the page addresses come out right.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "lib/Run.h"
#include "pattern/TemplateDictionary.h"
#include "pattern/read/PageReader.h"
#include "test/support/EngineRun.h"
#include "test/support/TempDir.h"
#include "verify/Report.h"

namespace dotra {
namespace {

namespace fs = std::filesystem;

bool have_ghostscript() {
    static const bool found = std::system("gs --version > /dev/null 2>&1") == 0;
    return found;
}

// Renders the rectangle (x0, y0, width, height) in points, PostScript coordinates, of one page into a
// CMYK picture and returns its black plate.
std::optional<read::GreyImage> render_crop(const fs::path& ps, int page, int dpi, double x0, double y0,
                                           double w, double h, const fs::path& out) {
    char command[2048];
    std::snprintf(command, sizeof command,
                  "gs -q -dSAFER -dBATCH -dNOPAUSE -dFirstPage=%d -dLastPage=%d -sDEVICE=pamcmyk32 -r%d "
                  "-dGraphicsAlphaBits=4 -dTextAlphaBits=4 -dFIXEDMEDIA -dDEVICEWIDTHPOINTS=%g "
                  "-dDEVICEHEIGHTPOINTS=%g -sOutputFile='%s' -c '<< /BeginPage { %g %g translate } >> "
                  "setpagedevice' -f '%s' > /dev/null 2>&1",
                  page, page, dpi, w, h, out.c_str(), -x0, -y0, ps.c_str());
    if (std::system(command) != 0) return std::nullopt;
    return read::read_pam_black(out.string());
}

std::shared_ptr<TemplateDictionary> shipped_templates() {
    static std::shared_ptr<TemplateDictionary> templates = [] {
        Run run;
        return load_template_dictionary(run, test_support::source_home() + "/data/dotra.xml");
    }();
    return templates;
}

struct Case {
    const char* name;
    const char* example;
    std::vector<std::string> switches;
    int page, dpi;
    double x0, y0, w, h;    // the crop, in points
    const char* address;    // the page address the crop lies on, "" for raw pattern only
    double left, top;       // where that page's top-left pattern point lies, in points
    double min_rate = 100;  // percent of windows that decode
};

class ExamplesReadBack : public ::testing::TestWithParam<Case> {};

TEST_P(ExamplesReadBack, EveryWindowDecodesWhereTheEnginePutIt) {
    if (!have_ghostscript()) GTEST_SKIP() << "Ghostscript (gs) is not installed";
    const Case& c = GetParam();
    test_support::TempDir dir("verify-examples");
    const fs::path ps = dir.path() / "out.ps", pam = dir.path() / "page.pam";
    const auto engine = test_support::run_example(c.example, ps, c.switches);
    ASSERT_EQ(engine.code, 0) << engine.err << engine.out;
    const auto image = render_crop(ps, c.page, c.dpi, c.x0, c.y0, c.w, c.h, pam);
    ASSERT_TRUE(image.has_value());
    read::ReadOptions options;
    options.dpi = c.dpi;
    const read::PageReading reading = read::read_page(*image, options);
    const verify::PageReport report = verify::describe_page(reading, 1, shipped_templates().get(), false);
    ASSERT_GT(report.windows, 1000u);
    EXPECT_GE(report.rate(), c.min_rate) << report.decoded << " of " << report.windows;
    bool found_page = false;
    for (const verify::AreaReport& a : report.areas) {
        if (!a.decodes) {
            ADD_FAILURE() << "an area that does not decode at " << a.sheet.x0 << ", " << a.sheet.y0 << " mm";
            continue;
        }
        if (!*c.address || a.address != c.address) continue;
        found_page = true;
        ASSERT_TRUE(a.page.has_value());
        // Where the decoded positions put the area on its page is where it lies on the sheet: sheet
        // millimetres from the crop's top-left, page millimetres from the page's top-left.
        const double mm = 25.4 / 72;
        const double sheet_x = c.x0 * mm + a.sheet.x0, sheet_y = (c.y0 + c.h) * mm - a.sheet.y0;
        const double page_x = c.left * mm + a.page->x0, page_y = c.top * mm - a.page->y0;
        const double slack = 0.6 + 0.015 * std::max(a.page->x1, a.page->y1);  // a 600 dpi grid is 1.2 % finer
        EXPECT_NEAR(sheet_x, page_x, slack) << c.name;
        EXPECT_NEAR(sheet_y, page_y, slack) << c.name;
    }
    EXPECT_EQ(found_page, *c.address != 0) << "no area on page " << c.address;
}

constexpr double kA4Top = 841.8897637795276;

// The dotcode strips of the controls example (page 2), horizontal ones in all four encodings: each reads
// to the message the document gives it.
TEST(ExamplesStrips, EachStripReadsToItsMessage) {
    if (!have_ghostscript()) GTEST_SKIP() << "Ghostscript (gs) is not installed";
    test_support::TempDir dir("verify-strips");
    const fs::path ps = dir.path() / "out.ps", pam = dir.path() / "page.pam";
    ASSERT_EQ(test_support::run_example("controls.xml", ps).code, 0);
    const auto image = render_crop(ps, 2, 1200, 40, 440, 130, 320, pam);
    ASSERT_TRUE(image.has_value());
    const read::PageReading reading = read::read_page(*image, {1200});
    const verify::PageReport report = verify::describe_page(reading, 2, shipped_templates().get(), false);
    std::map<int, std::string> messages;
    for (const verify::AreaReport& a : report.areas) {
        EXPECT_TRUE(a.strip) << "an area that is no strip at " << a.sheet.x0 << ", " << a.sheet.y0;
        if (a.strip_reads && !a.strip_vertical) messages[a.strip_msgtype] = a.strip_data;
    }
    EXPECT_EQ(messages, (std::map<int, std::string>{{1, "444f54524120737472697020726177"},
                                                    {2, "444f5452412073747269702065636335"},
                                                    {3, "444f545241207374726970206563633130"},
                                                    {4, "444f545241207374726970206563633135"}}));
    EXPECT_EQ(report.strips_failing, 0u);
    EXPECT_TRUE(report.passes(100));
}

// The setting pidgets of the controls example (page 1), made for a 600 dpi printer with graphics the pen
// does not see: each is named by the setting its square in segment 0 encodes, not by the template page
// that segment also holds.
TEST(ExamplesSettings, EachSettingPidgetIsNamedByItsSetting) {
    if (!have_ghostscript()) GTEST_SKIP() << "Ghostscript (gs) is not installed";
    test_support::TempDir dir("verify-settings");
    const fs::path ps = dir.path() / "out.ps", pam = dir.path() / "page.pam";
    ASSERT_EQ(test_support::run_example("controls.xml", ps, {"-l", "-pk2cmy"}).code, 0);
    const auto image = render_crop(ps, 1, 600, 30, 50, 270, 310, pam);
    ASSERT_TRUE(image.has_value());
    const read::PageReading reading = read::read_page(*image, {600});
    const verify::PageReport report = verify::describe_page(reading, 1, shipped_templates().get(), false);
    std::multiset<std::string> settings;
    for (const verify::AreaReport& a : report.areas) {
        EXPECT_TRUE(a.pidget.empty() && a.group.empty() && a.address.empty()) << a.pidget << a.address;
        settings.insert(a.setting);
        EXPECT_EQ(a.decoded, a.windows) << a.setting;
    }
    EXPECT_EQ(settings, (std::multiset<std::string>{
                            "setting pidget 17 on shelf 3 (size 0)", "setting pidget 17 on shelf 3 (size 1)",
                            "setting pidget 17 on shelf 3 (size 2)", "colour pidget #fe8000 (size 0)",
                            "colour pidget #2ca8e4 (size 1)", "colour pidget #329832 (size 2)",
                            "line pidget width 4 (size 0)", "line pidget width 8 (size 1)",
                            "line pidget width 16 (size 2)"}));
}

// Strips of every depth and both directions on one page made for a 600 dpi printer: each reads to its
// message. (A grid fitted over several strips, each on whole pixels with a phase of its own, may fit a
// thin one badly: such a strip is read again by itself.)
TEST(ExamplesStrips, StripsOfEveryDepthAndDirectionRead) {
    if (!have_ghostscript()) GTEST_SKIP() << "Ghostscript (gs) is not installed";
    struct Strip {
        bool vertical;
        int thickness;  // grid steps
        double x, y;    // points
    };
    const Strip strips[] = {{false, 20, 60, 720}, {false, 10, 60, 660}, {false, 8, 60, 600},
                            {true, 8, 300, 300},  {true, 10, 400, 300}, {true, 20, 480, 300}};
    std::string body;
    const std::string data = "444f545241207374726970206563633130";
    for (const Strip& s : strips)
        body += "<dotcode x=\"" + std::to_string(s.x) + "pt\" y=\"" + std::to_string(s.y) + "pt\" data=\"0x" +
                data + "\" msgtype=\"3\" encoding=\"ecc10\" thickness=\"" + std::to_string(s.thickness) +
                "td\"" + (s.vertical ? " orientation=\"vertical\"" : "") + "/>\n";
    test_support::TempDir dir("verify-strip-depths");
    const auto run = test_support::run_document(
        dir.path(),
        "<?xml version=\"1.0\"?>\n<dotra version=\"1.67\">\n<page ppc=\"\">\n" + body + "</page>\n</dotra>\n",
        {"-l"});
    ASSERT_EQ(run.code, 0) << run.err;
    const auto image = render_crop(dir.path() / "out.ps", 1, 600, 40, 290, 520, 470, dir.path() / "page.pam");
    ASSERT_TRUE(image.has_value());
    const verify::PageReport report =
        verify::describe_page(read::read_page(*image, {600}), 1, shipped_templates().get(), false);
    std::multiset<std::pair<bool, std::string>> read;
    for (const verify::AreaReport& a : report.areas) {
        EXPECT_TRUE(a.strip && a.strip_reads)
            << "at " << a.sheet.x0 << ", " << a.sheet.y0 << ": " << a.strip_status;
        if (a.strip_reads) read.insert({a.strip_vertical, a.strip_data});
    }
    std::multiset<std::pair<bool, std::string>> expected;
    for (const Strip& s : strips) expected.insert({s.vertical, data});
    EXPECT_EQ(read, expected);
}

// Strips of 64 bytes with ecc10 (20 parity symbols), horizontal and vertical, with a run of their digit
// columns blanked in the picture: up to 20 symbols erased, each reads its message; beyond, it reports
// damage, and never another message.
TEST(ExamplesStrips, ErasedSymbolsAreRestoredUpToTheParity) {
    if (!have_ghostscript()) GTEST_SKIP() << "Ghostscript (gs) is not installed";
    std::string data;
    for (int i = 0; i < 64; ++i) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", (i * 37 + 11) % 256);
        data += hex;
    }
    test_support::TempDir dir("verify-strip-erasures");
    const auto run = test_support::run_document(
        dir.path(),
        "<?xml version=\"1.0\"?>\n<dotra version=\"1.67\">\n<page ppc=\"\">\n"
        "<dotcode x=\"60pt\" y=\"600pt\" data=\"0x" +
            data +
            "\" msgtype=\"3\" encoding=\"ecc10\" thickness=\"20td\"/>\n"
            "<dotcode x=\"250pt\" y=\"430pt\" data=\"0x" +
            data +
            "\" msgtype=\"4\" encoding=\"ecc10\" thickness=\"20td\" orientation=\"vertical\"/>\n"
            "</page>\n</dotra>\n",
        {"-l"});
    ASSERT_EQ(run.code, 0) << run.err;
    // Both strips in one picture (each reads: a grid map bent by quadratic terms fitted along one strip
    // would miss the other).
    const auto clean = render_crop(dir.path() / "out.ps", 1, 600, 40, 400, 240, 240, dir.path() / "page.pam");
    ASSERT_TRUE(clean.has_value());
    const read::PageReading first = read::read_page(*clean, {600});
    std::vector<read::Area> strips;
    for (const read::Area& a : first.areas)
        if (a.part_of < 0 && a.strip.ok()) strips.push_back(a);
    ASSERT_EQ(strips.size(), 2u);
    for (const read::Area& strip : strips) {
        for (const int erased : {5, 10, 20, 21, 40}) {
            const bool vertical = strip.strip.vertical;
            SCOPED_TRACE(::testing::Message()
                         << (vertical ? "vertical" : "horizontal") << ", " << erased << " symbols erased");
            // The digits start after the begin zone of 10 columns; symbols from the fourth on are blanked.
            const read::CellBox& b = strip.cells;
            const double from = 10 + 2 * 3 - 0.5, to = from + 2 * erased;
            const auto [x0, y0] =
                vertical ? first.pixel_of(b.c0 - 1, b.r0 + from) : first.pixel_of(b.c0 + from, b.r0 - 1);
            const auto [x1, y1] =
                vertical ? first.pixel_of(b.c1 + 1, b.r0 + to) : first.pixel_of(b.c0 + to, b.r1 + 1);
            read::GreyImage image = *clean;
            for (int y = static_cast<int>(std::min(y0, y1)); y < static_cast<int>(std::max(y0, y1)); ++y)
                for (int x = static_cast<int>(std::min(x0, x1)); x < static_cast<int>(std::max(x0, x1)); ++x)
                    image.pixels[static_cast<std::size_t>(y) * image.width + x] = 255;
            const read::PageReading r = read::read_page(image, {600});
            int reads = 0, damaged = 0;
            for (const read::Area& a : r.areas) {
                if (a.part_of >= 0 || !a.is_strip() || a.strip.vertical != vertical) continue;
                if (a.strip.ok()) {
                    ++reads;
                    EXPECT_EQ(a.strip.data, strip.strip.data);
                    EXPECT_EQ(a.strip.msgtype, strip.strip.msgtype);
                } else {
                    ++damaged;
                }
            }
            EXPECT_EQ(reads, erased <= 20 ? 1 : 0);
            if (erased > 20) {
                EXPECT_GE(damaged, 1);
            }
        }
    }
}

// A trimmed page with bleed: the toolbar at the foot of the page grows into the bleed at its left and
// right, as the drawing area above it does at its edges; it is still named as the toolbar, the drawing
// area as the page.
TEST(ExamplesBleed, TheToolbarOfATrimmedPageIsNamedAsTheToolbar) {
    if (!have_ghostscript()) GTEST_SKIP() << "Ghostscript (gs) is not installed";
    test_support::TempDir dir("verify-bleed");
    const auto run = test_support::run_document(
        dir.path(),
        "<?xml version=\"1.0\"?>\n<dotra version=\"1.67\" cropmarks=\"1\" bleed=\"3mm\">\n"
        "<page pageaddr=\"6.1.0.0\" width=\"148mm\" height=\"210mm\" ppc=\"\">\n"
        "<drawingarea x=\"0\" y=\"26.71mm\" width=\"493td\" height=\"612td\"/>\n"
        "<pidgetgroup name=\"toolbar\" x=\"2td\" y=\"20td\"/>\n</page>\n</dotra>\n",
        {"-l", "-pk2cmy"});
    ASSERT_EQ(run.code, 0) << run.err;
    const auto image = render_crop(dir.path() / "out.ps", 1, 600, 40, 60, 440, 140, dir.path() / "page.pam");
    ASSERT_TRUE(image.has_value());
    const verify::PageReport report =
        verify::describe_page(read::read_page(*image, {600}), 1, shipped_templates().get(), false);
    std::multiset<std::string> names;
    for (const verify::AreaReport& a : report.areas) names.insert(a.address + " " + a.group + " " + a.pidget);
    EXPECT_EQ(names, (std::multiset<std::string>{"6.1.0.0  ", "6.1.0.0 toolbar "}));
}

INSTANTIATE_TEST_SUITE_P(
    Examples, ExamplesReadBack,
    ::testing::Values(
        // The notebook's second page (0.0.0.1): its writing window, in every dot font at 1200 dpi.
        Case{"notebook_d1_1200", "notebook.xml", {}, 2, 1200, 60, 500, 70, 70, "0.0.0.1", 0, kA4Top},
        Case{"notebook_d2_1200", "notebook.xml", {"-d", "2"}, 2, 1200, 60, 500, 70, 70, "0.0.0.1", 0, kA4Top},
        Case{"notebook_d3_1200", "notebook.xml", {"-d", "3"}, 2, 1200, 60, 500, 70, 70, "0.0.0.1", 0, kA4Top},
        Case{"notebook_bw_1200", "notebook.xml", {"-pbw"}, 2, 1200, 60, 500, 70, 70, "0.0.0.1", 0, kA4Top},
        // At 600 dpi: the one-dot font, and pages made for a 600 dpi printer.
        Case{"notebook_d1_600", "notebook.xml", {}, 2, 600, 60, 400, 140, 140, "0.0.0.1", 0, kA4Top},
        Case{"notebook_l_600", "notebook.xml", {"-l"}, 2, 600, 60, 400, 140, 140, "0.0.0.1", 0, kA4Top},
        Case{"notebook_l_d3_600",
             "notebook.xml",
             {"-l", "-d", "3"},
             2,
             600,
             60,
             400,
             140,
             140,
             "0.0.0.1",
             0,
             kA4Top},
        // Multi-dot fonts without a printer resolution lose dots to pixel rounding at 600 dpi: the reader
        // says so (never wrongly) rather than guessing.
        Case{"notebook_d3_600_unsnapped",
             "notebook.xml",
             {"-d", "3"},
             2,
             600,
             60,
             400,
             140,
             140,
             "0.0.0.1",
             0,
             kA4Top,
             95},
        // Page 3: the sketch box, its own piece of pattern (segment 20, no template) in a cleared frame
        // inside the page's drawing area (a crop wide enough that both are more than 12 steps across:
        // a window is confirmed by windows that share none of its rows and columns).
        Case{"notebook_sketch_1200", "notebook.xml", {}, 3, 1200, 290, 220, 100, 100, "0.0.1.0", 0, kA4Top},
        // The raw sheet: segment 0 from its origin 10 mm in from the corner (so page 0.0.0.0 of the A4
        // template), and the small area of sections (1, 2).
        Case{"raw_1200",
             "raw-pattern.xml",
             {},
             1,
             1200,
             40,
             700,
             80,
             80,
             "0.0.0.0",
             28.346456692913385,
             kA4Top - 28.346456692913385},
        Case{"raw_sections_1200",
             "raw-pattern.xml",
             {},
             1,
             1200,
             38,
             38,
             120,
             85,
             "0.0.0.0",
             28.346456692913385,
             kA4Top - 28.346456692913385},
        // Crop marks and bleed: page 6.1.0.0 of the A5 template, its pattern running into the bleed.
        Case{"cropmarks_1200", "cropmarks.xml", {}, 1, 1200, 200, 300, 70, 70, "6.1.0.0", 70.866, 666.142},
        // Graphics over the pattern in colours the pen does not see.
        Case{"graphics_1200", "graphics.xml", {}, 1, 1200, 100, 600, 70, 70, "0.0.1.0", 0, kA4Top},
        // Pictures under the pattern: with k2cmy they put no black ink where the dots are.
        Case{"pictures_k2cmy_1200",
             "pictures.xml",
             {"-pk2cmy"},
             1,
             1200,
             300,
             450,
             70,
             70,
             "0.0.1.0",
             0,
             kA4Top},
        // Pidgets: their pattern comes from their own pages; where their graphics are black the pen cannot
        // read, so only part of their windows decode, but each one decodes to its own position.
        Case{"controls_1200", "controls.xml", {}, 1, 1200, 40, 180, 120, 120, "", 0, 0, 50}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace dotra
