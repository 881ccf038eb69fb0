// The page and pattern elements through the engine: page frame, element rules, bad input.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ReadBack.h"
#include "commands/pattern/PageCommands.h"
#include "commands/pattern/PatternCommands.h"
#include "lib/EngineError.h"
#include "lib/ParameterStack.h"
#include "lib/dotra.h"
#include "pattern/TemplateDictionary.h"
#include "test/support/EngineRun.h"
#include "test/support/Files.h"
#include "test/support/Golden.h"
#include "test/support/TempDir.h"

namespace dotra {
namespace {

namespace fs = std::filesystem;

using Result = test_support::DocumentRun;

class PatternCommands : public ::testing::Test {
  protected:
    Result run(const std::string& body, std::vector<std::string> extra = {}) {
        return test_support::run_document(dir.path(), test_support::dotra_document(body), std::move(extra));
    }

    test_support::TempDir dir;
};

std::size_t count(const std::string& text, const std::string& what) {
    return test_support::count_of(text, what);
}

// The rows of the first page's pattern section, as written.
std::string rows_of(const std::string& ps) {
    const auto start = ps.find("translate\n", ps.find("/TalvoFont"));
    const auto end = ps.find("pop pop\n", start);
    return ps.substr(start + 10, end - start - 10);
}

TEST_F(PatternCommands, PageFrameAndLabel) {
    const auto r = run("<page pageaddr=\"12.0.0.1\"/>\n<page/>\n");
    ASSERT_EQ(r.code, 0);
    EXPECT_NE(r.ps.find("%%Page: 1 1\n%%PageBoundingBox: 0 0 595 842\n"), std::string::npos);
    EXPECT_NE(r.ps.find("%%Page: 2 2\n"), std::string::npos);
    EXPECT_NE(r.ps.find("(12.0.0.1 - O) show\n"), std::string::npos);
    EXPECT_NE(r.ps.find("(NA - O) show\n"), std::string::npos);
    EXPECT_EQ(count(r.ps, "showpage\n%%PageTrailer\n\n"), 2u);
    EXPECT_NE(r.ps.find("%%Pages: 2\n"), std::string::npos);
    // A page without areas: start point (991 rows) and no rows.
    EXPECT_NE(r.ps.find("-0.000000 297.300012\npop pop\n"), std::string::npos);
}

TEST_F(PatternCommands, PatternUnitsAndDisable) {
    const auto r = run(R"(<page width="10mm" height="5mm" ppc="">
  <pattern x="0" y="0" width="3td" height="1td"/>
  <disablepattern/>
  <pattern x="5mm" y="0" width="3td" height="1td"/>
  <drawingarea x="0" y="0" width="3td" height="1td" pageaddr="0.0.0.0"/>
</page>
<page width="10mm" height="5mm" ppc="">
  <pattern x="0" y="0" width="2td" height="0td"/>
</page>
)",
                       {"-."});
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(count(r.err, "Warning: Pattern not allowed, action discarded\n"), 2u);
    // -. turns the null pattern off: a 4 x 2 area of code on the bottom rows; 16 empty rows above.
    EXPECT_EQ(rows_of(r.ps), "-0.000000 5.100000\n15 el\n(uull) n\n(udlu) n\n");
    // The next page allows pattern again.
    const auto second = r.ps.substr(r.ps.find("%%Page: 2 2"));
    EXPECT_NE(rows_of(second).find("(uul) n\n"), std::string::npos);
}

TEST_F(PatternCommands, ClearPatternBlanksItsRectangle) {
    const auto r = run(R"(<page width="3mm" height="1.2mm" ppc="">
  <pattern x="0" y="0" width="10td" height="4td"/>
  <clearpattern x="0.6mm" y="0.3mm" width="2td" height="1td"/>
</page>
)");
    ASSERT_EQ(r.code, 0);
    // 11 x 5 with the border; the cleared 3 x 2 cells sit two columns in, second and third row from the
    // bottom (0.3 mm up).
    EXPECT_EQ(rows_of(r.ps),
              "-0.000000 1.500000\n(...........) n\n(.dlurrdrdu.) n\n(.r   duudu.) n\n"
              "(.u   lulrd.) n\n(...........) n\n");
}

TEST_F(PatternCommands, PatternElementsOutsideAPage) {
    const auto r = run(R"(<pattern/><drawingarea pageaddr="0.0.0.0"/><clearpattern/><disablepattern/>
<page width="5mm" height="5mm"/>
)");
    EXPECT_EQ(r.code, 0);
    for (const char* element : {"pattern", "drawingarea", "clearpattern", "disablepattern"})
        EXPECT_NE(r.err.find(std::string("Warning: <") + element + "> outside a page"), std::string::npos)
            << element;
    EXPECT_EQ(count(r.ps, "%%Page: "), 1u);
}

TEST_F(PatternCommands, NestedPageIsIgnored) {
    const auto r =
        run("<page width=\"5mm\" height=\"5mm\"><page/><pattern width=\"1td\" height=\"1td\"/></page>\n");
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.err.find("Warning: <page> inside page 1"), std::string::npos);
    EXPECT_EQ(count(r.ps, "showpage\n"), 1u);
    EXPECT_NE(r.ps.find("(..) n\n(..) n\n"), std::string::npos);  // the pattern went to the outer page
}

TEST_F(PatternCommands, AreasFarOutsideThePageOrThePlane) {
    const auto r = run(R"(<page width="5mm" height="5mm" ppc="">
  <pattern x="-1e9mm" y="1e12mm" width="1e15mm" height="5td"/>
  <pattern x="1mm" y="1mm" width="2td" height="2td" patx="410815348"/>
  <pattern x="1mm" y="1mm" width="2td" height="2td" patsec="4000"/>
  <pattern x="1mm" y="1mm" width="2td" height="2td" patseg="99999999"/>
  <clearpattern x="-1e300mm" y="1e300mm" width="1e300mm" height="1e300mm"/>
</page>
)");
    EXPECT_EQ(r.code, 0);
    // The generator refuses the last three; the huge one is clipped to the page, then cleared.
    EXPECT_EQ(r.out,
              "talvopattern: Error, the coordinates of the bottom right corner must be in the range "
              "[0..410815348].\ntalvopattern: Error, section numbers must be in the range [0..62].\n"
              "talvopattern: Error, the coordinates of the top left corner must be in the range "
              "[0..410815348].\n");
    EXPECT_EQ(rows_of(r.ps), "-0.000000 5.100000\n");
}

TEST_F(PatternCommands, PageTooLargeForItsBuffer) {
    for (const char* page :
         {"<page width=\"6000mm\" height=\"6000mm\"/>\n", "<page width=\"5mm\" height=\"1e12mm\"/>\n"}) {
        EXPECT_EQ(run(page).code, -kErrMemory) << page;
        EXPECT_EQ(engine_error_text().find("Error: no dot buffer for a page of "), 0u);
    }
    EXPECT_EQ(run("<page width=\"1000mm\" height=\"1400mm\"/>\n", {"-d0"}).code, 0);  // large, but a page
}

// Numbers that are not finite (or beyond the input range) are not numbers: the page is the default one.
TEST_F(PatternCommands, NonFiniteAndHugeNumbersKeepThePageDefaults) {
    struct Case {
        const char* attributes;
        std::vector<std::string> switches;
    };
    const Case cases[] = {
        {"dotscale=\"nan\"", {}},
        {"dotscale=\"1e300\"", {}},
        {"dpi=\"nan\"", {}},
        {"dpi=\"-inf\"", {}},
        {"width=\"nanm\"", {}},
        {"width=\"1e308\"", {}},
        {"height=\"-infmm\"", {}},
        {"dotgrid=\"nan\"", {}},
        {"dotrad=\"inf\"", {}},
        {"pageoffsetx=\"nan\"", {"-c", "3mm"}},
        {"pageoffsety=\"1e999\"", {"-c", "3mm"}},
    };
    const Result plain = run("<page/>\n");
    const Result cropped = run("<page/>\n", {"-c", "3mm"});
    ASSERT_EQ(plain.code, 0);
    ASSERT_EQ(cropped.code, 0);
    for (const auto& c : cases) {
        const Result r = run(std::string("<page ") + c.attributes + "/>\n", c.switches);
        EXPECT_EQ(r.code, 0) << c.attributes;
        EXPECT_TRUE(r.ps == (c.switches.empty() ? plain.ps : cropped.ps)) << c.attributes;
    }
}

// A finite but extreme resolution or scale makes page numbers no printer reads: a clear error, never
// "nan" or a bounding box of -2147483648.
TEST_F(PatternCommands, ExtremeScaleOrResolutionFailsClearly) {
    for (const char* attributes :
         {"dpi=\"1e-300\"", "dpi=\"1e-320\"", "dotscale=\"1e15\"", "dotscale=\"1e12\" width=\"1e4\""}) {
        const Result r = run(std::string("<page ") + attributes + "/>\n");
        EXPECT_EQ(r.code, -kErrUnspecified) << attributes;
        EXPECT_NE(engine_error_text().find("<page> size, dotscale or dpi out of range"), std::string::npos)
            << engine_error_text();
        EXPECT_EQ(r.ps.find("nan"), std::string::npos) << attributes;
        EXPECT_EQ(r.ps.find("inf "), std::string::npos) << attributes;
        EXPECT_EQ(r.ps.find("%%Page:"), std::string::npos) << attributes;
    }
}

TEST_F(PatternCommands, DrawingAreaNeedsALegalAddress) {
    for (const char* address : {"", "1.2.3", "2303.0.0.0", "0.0.0.99999999"}) {
        const auto r = run(std::string("<page><drawingarea width=\"1td\" height=\"1td\" pageaddr=\"") +
                           address + "\"/></page>\n");
        EXPECT_EQ(r.code, -kErrPaperAddress) << address;
    }
    const auto none = run("<page><drawingarea width=\"1td\" height=\"1td\"/></page>\n");
    EXPECT_EQ(none.code, -kErrPaperAddress);
}

TEST_F(PatternCommands, UnknownRendererFailsAtThePageEnd) {
    for (const char* renderer : {"-d6", "-d-1"}) {
        const auto r = run("<page/>\n", {renderer});
        EXPECT_EQ(r.code, -kErrDotRenderer) << renderer;
        EXPECT_EQ(engine_error_text().find("Unknown dot renderer: "), 0u);
        EXPECT_NE(r.ps.find("%%Page: 1 1\n"), std::string::npos);  // the partial output stays
    }
}

TEST_F(PatternCommands, MissingLayoutImageIsEngineError5) {
    const auto r = [&] {
        test_support::WorkingDir cwd(dir.path());
        return run("<page/>\n", {"-pb+"});
    }();
    EXPECT_EQ(r.code, -kErrIo);
    EXPECT_EQ(engine_error_text().find("Error, image generation failed"), 0u);
    EXPECT_NE(r.err.find("Error: page image temp1.pgm: No such file or directory\n"), std::string::npos)
        << r.err;
}

TEST_F(PatternCommands, PageLimit) {
    std::string pages;
    for (int i = 0; i < 16385; ++i) pages += "<page width=\"1mm\" height=\"1mm\"/>";
    const auto r = run(pages + "\n", {"-d0"});
    EXPECT_EQ(r.code, -kErrMaxPages);
    EXPECT_EQ(count(r.ps, "%%PageTrailer"), 16384u);
}

TEST_F(PatternCommands, PageDeviceAndGridSpace) {
    const auto r =
        run("<page pagesize=\"1\" duplex=\"1\" dpi=\"300\"/><page pagesize=\"1\" duplex=\"1\"/>\n");
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(count(r.ps, "\t/PageSize ["), 1u);  // odd pages only with duplex
    EXPECT_NE(r.err.find("Warning: Gridspace 338.67 out of range (294-306).\n"), std::string::npos);
}

// Multi-dot fonts without a printer resolution print unevenly at 600 dpi: one warning per run, none with
// a resolution or the one-dot font.
TEST_F(PatternCommands, MultiDotWithoutPrinterResolutionWarnsOnce) {
    const std::string warning = "Warning: multi-dot pattern (renderer 3) without a printer resolution";
    struct Case {
        std::vector<std::string> switches;
        const char* body;
        std::size_t warnings;
    };
    for (const Case& c :
         {Case{{"-d", "3"}, "<page/><page/>\n", 1}, Case{{"-d", "3"}, "<page dpi=\"600\"/>\n", 0},
          Case{{"-d", "3", "-l"}, "<page/>\n", 0}, Case{{}, "<page/><page/>\n", 0}}) {
        const auto r = run(c.body, c.switches);
        ASSERT_EQ(r.code, 0) << c.body;
        EXPECT_EQ(count(r.err, warning), c.warnings) << c.body << r.err;
    }
}

TEST_F(PatternCommands, CropMarksOffsetsAndTrailer) {
    const auto r = run("<page pageaddr=\"0.0.0.0\" width=\"100mm\" height=\"50mm\"/>\n", {"-c", "1mm"});
    ASSERT_EQ(r.code, 0);
    // From the page to the end: the page's crop box and offset (25 mm), the crop marks of the page size,
    // the page address beside them, the trailer's crop box; 1 mm of bleed is 3 grid steps, so the rows
    // start 0.9 mm below the page, 167 + 6 rows up.
    const auto page = r.ps.find("%%Page: 1 1\n");
    ASSERT_NE(page, std::string::npos);
    EXPECT_TRUE(
        test_support::matches_golden(r.ps.substr(page), "test/commands/pattern/golden/crop_marks_page.ps"));
}

TEST_F(PatternCommands, PageLabelBesideTheAddressOrWarnedOverPattern) {
    // With crop marks the label runs in the slug beside the page address (22 mm slug: 2 pt right of
    // -31.181, at half the height less 45 pt), never over the page; without, it stays 14 pt, 15 pt
    // into the page, and covering placed pattern is a warning.
    const std::string warning = "Warning: the page label \"1.0.0.0 - O\" of page 1 is printed over pattern";
    struct Case {
        const char* page;
        std::vector<std::string> switches;
        const char* placement;  // the label's moveto, empty: no label
        bool warns;
    } cases[] = {
        {"<page pageaddr=\"1.0.0.0\" width=\"100mm\" height=\"50mm\"/>",
         {"-c", "3mm"},
         "-25.931 25.866 mt 89.99999 rotate\n",
         false},
        {"<page pageaddr=\"1.0.0.0\" width=\"100mm\" height=\"50mm\"><pattern width=\"100mm\" "
         "height=\"50mm\"/></page>",
         {"-c", "3mm"},
         "-25.931 25.866 mt 89.99999 rotate\n",
         false},
        {"<page pageaddr=\"1.0.0.0\" width=\"100mm\" height=\"50mm\"><pattern width=\"100mm\" "
         "height=\"50mm\"/></page>",
         {},
         "17.250 15.000 mt 89.99999 rotate\n",
         true},
        // Pattern only where the label is not: beside it, above it.
        {"<page pageaddr=\"1.0.0.0\" width=\"100mm\" height=\"50mm\"><pattern x=\"7mm\" width=\"90mm\" "
         "height=\"50mm\"/><pattern y=\"14mm\" width=\"7mm\" height=\"30mm\"/></page>",
         {},
         "17.250 15.000 mt 89.99999 rotate\n",
         false},
        {"<page pageaddr=\"1.0.0.0\" width=\"100mm\" height=\"50mm\" ppc=\"\"><pattern width=\"100mm\" "
         "height=\"50mm\"/></page>",
         {},
         "",
         false},
    };
    for (const Case& c : cases) {
        const auto r = run(std::string(c.page) + "\n", c.switches);
        ASSERT_EQ(r.code, 0) << c.page << r.err;
        if (*c.placement)
            EXPECT_NE(r.ps.find(std::string("/CourierStd ffi 3.250 fsc fst\n") + c.placement),
                      std::string::npos)
                << c.page;
        else
            EXPECT_EQ(count(r.ps, "/CourierStd ffi"), 0u) << c.page;
        EXPECT_EQ(count(r.err, warning), c.warns ? 1u : 0u) << c.page << "\n" << r.err;
    }
}

TEST_F(PatternCommands, AliasedAddressesWarnNamingTheAddressThePenReads) {
    // Segment 6: one page per book; segments 0 and 5: two. Each aliased address warns once per run,
    // whichever element uses it; canonical addresses never.
    struct Case {
        const char* address;
        const char* warning;  // empty: none
    } cases[] = {
        {"6.0.0.1",
         "Warning: page address 6.0.0.1 prints the same pattern as 6.0.1.0 (a book of its template "
         "holds 1 page); the pen reads it as 6.0.1.0\n"},
        {"5.1.2.3",
         "Warning: page address 5.1.2.3 prints the same pattern as 5.1.3.1 (a book of its template "
         "holds 2 pages); the pen reads it as 5.1.3.1\n"},
        {"0.0.0.2", "prints the same pattern as 0.0.1.0"},
        {"0.0.0.1", ""},
        {"6.0.1.0", ""},
        {"5.1.3.1", ""},
    };
    for (const Case& c : cases) {
        const std::string page = std::string("<page pageaddr=\"") + c.address + "\" ppc=\"\">" +
                                 "<drawingarea x=\"20mm\" y=\"20mm\" width=\"10mm\" height=\"10mm\"/>" +
                                 "<pidget name=\"ButtonSend\" x=\"40mm\" y=\"40mm\"/></page>\n";
        const auto r = run(page + page);
        ASSERT_EQ(r.code, 0) << c.address << r.err;
        if (*c.warning)
            EXPECT_EQ(count(r.err, c.warning), 1u) << r.err;
        else
            EXPECT_EQ(count(r.err, "prints the same pattern"), 0u) << r.err;
    }
}

TEST_F(PatternCommands, LaserResolutionKeepsTheCroppedPageSize) {
    // A5 with -l (600 dpi: the dots are scaled by 7/7.087) and crop marks: the marks, the page's crop box
    // and the document's stay 148 x 210 mm.
    const auto r = run("<page width=\"148mm\" height=\"210mm\"/>\n", {"-l", "-c", "3mm"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.ps.find(" 420 595 cropmarks\n"), std::string::npos);
    EXPECT_NE(r.ps.find("%%PageCropBox: 70.800 70.800 490.328 666.076\n"), std::string::npos);
    EXPECT_NE(r.ps.find(" 490.328 666.076\n%%HiResBoundingBox"), std::string::npos);
    EXPECT_NE(r.ps.find("0.987778 dup scale\n"), std::string::npos);
}

}  // namespace
}  // namespace dotra

namespace dotra {
namespace {

// A run with the shipped template dictionary and an in-memory sink, for calling handlers directly.
struct HandlerRun {
    dotra::Run run;
    HandlerRun() {
        run.settings.dotrahome = std::string(DOTRA_SOURCE_DIR) + "/";
        run.params = std::make_unique<ParameterStack>();
        run.params->push(std::make_unique<AttributeSet>());
        run.templates = load_template_dictionary(run, run.settings.dotrahome + "data/dotra.xml");
        run.sink = std::make_unique<StringSink>();
    }
    // Pushes an element with the given attributes and calls its start handler; the element stays open.
    void start(const char* element, std::initializer_list<std::pair<const char*, const char*>> attributes) {
        auto own = std::make_unique<AttributeSet>();
        for (auto [name, value] : attributes) own->put(name, value);
        AttributeSet& set = *own;
        run.params->push(std::move(own));
        for (const auto& entry : pattern_commands())
            if (std::string(entry.name) == element) entry.start(run, set);
    }
};

TEST(PageStart, ForgetsWhichPidgetGraphicsThePreviousPageDefined) {
    HandlerRun h;
    ASSERT_FALSE(h.run.templates->pidget_graphics().empty());
    for (auto& graphic : h.run.templates->pidget_graphics()) graphic.use_count = 1;
    h.start("page", {});
    for (const auto& graphic : h.run.templates->pidget_graphics())
        EXPECT_EQ(graphic.use_count, 0) << graphic.name;
    EXPECT_NE(open_page(h.run), nullptr);
}

TEST(PageStart, PageListNamesAndAddressLabels) {
    HandlerRun h;
    h.start("page", {{"name", "a page name that is longer than sixty-three characters, so it is cut there"}});
    EXPECT_EQ(h.run.doc.pages.size(), 1u);
    EXPECT_EQ(h.run.doc.pages[0].name, "a page name that is longer than sixty-three characters, so it i");
    EXPECT_EQ(h.run.doc.pages[0].address_label, "NA_1");
    h.start("drawingarea", {{"pageaddr", "0.0.0.1"}, {"width", "1td"}, {"height", "1td"}});
    EXPECT_EQ(h.run.doc.pages[0].address_label, "0.0.0.1");
    EXPECT_EQ(h.run.doc.page_count, 1);
    EXPECT_EQ(h.run.doc.title, "unknown application");
    EXPECT_DOUBLE_EQ(h.run.doc.w_max, 210 * kPointsPerMm);
    EXPECT_DOUBLE_EQ(h.run.doc.ox_min, 0);
}

}  // namespace
}  // namespace dotra
