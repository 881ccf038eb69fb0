// The control elements through the engine: what they write, their lookups and warnings, and how they
// end the run on bad input.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <utility>

#include "lib/EngineError.h"
#include "test/support/EngineRun.h"
#include "test/support/Files.h"
#include "test/support/TempDir.h"

namespace dotra {
namespace {

using test_support::count_of;
using test_support::dotra_document;

class ControlCommands : public ::testing::Test {
  protected:
    // A run of the body; the message of an abort is added to its standard error.
    test_support::DocumentRun run(const std::string& body, std::vector<std::string> extra = {}) {
        auto r = test_support::run_document(dir.path(), dotra_document(body), std::move(extra));
        if (r.code != 0) r.err += engine_error_text();
        return r;
    }
    test_support::TempDir dir;
};

// The PostScript of the first page's content, after its setup.
std::string page_content(const std::string& ps) {
    const auto start = ps.find("%%EndPageSetup");
    const auto end = ps.find("% Talvo Pattern Begin", start);
    return start == std::string::npos ? "" : ps.substr(start, end - start);
}

TEST_F(ControlCommands, GraphicDefinedOncePerPage) {
    const auto r = run(R"(<page pageaddr="1.0.0.0">
      <pidget name="ButtonSend" x="10mm" y="10mm"/><pidget name="ButtonSend" x="60mm" y="10mm"/>
    </page><page pageaddr="1.0.0.0"><pidget name="ButtonSend" x="10mm" y="10mm"/></page>)");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(count_of(r.ps, "/GfxSend\n{\n"), 2);
    EXPECT_EQ(count_of(r.ps, " tr GfxSend restore\n"), 3);
    // The graphic's 100 x 50 points stretched to the pidget's 90 x 50 steps, 24 steps inside the corner.
    EXPECT_NE(r.ps.find("save -0.000 -0.000 tr 0.765 0.850 scale 63.704 57.333 tr GfxSend restore\n"),
              std::string::npos);
}

TEST_F(ControlCommands, GraphicSelectors) {
    // By substring of the pidget's name, by exact name, by a name no graphic has, and none at all.
    auto r = run(R"(<page pageaddr="1.0.0.0"><pidget name="ButtonSend" graphics="yes"/></page>)");
    EXPECT_EQ(count_of(r.ps, "GfxSend restore"), 1);
    r = run(R"(<page pageaddr="1.0.0.0"><pidget name="ButtonSend" graphics="Help"/></page>)");
    EXPECT_EQ(count_of(r.ps, "GfxHelp restore"), 1);
    r = run(R"(<page pageaddr="1.0.0.0"><pidget name="ButtonSend" graphics="ButtonSend"/></page>)");
    EXPECT_EQ(count_of(r.ps, "Gfx"), 0);
    EXPECT_EQ(count_of(page_content(r.ps), "scale selbox restore\n"), 1);
    r = run(R"(<page pageaddr="1.0.0.0"><pidget name="ButtonSend" graphics="no"/></page>)");
    EXPECT_EQ(count_of(page_content(r.ps), "selbox"), 0);
    EXPECT_EQ(count_of(r.ps, "Gfx"), 0);
    // In the second pass of the black-and-white mode nothing is drawn.
    r = run(R"(<page pageaddr="1.0.0.0"><pidget name="ButtonSend"/><settingpidget/></page>)", {"-d5"});
    EXPECT_EQ(count_of(r.ps, "GfxSend"), 0);
    EXPECT_EQ(count_of(page_content(r.ps), "selbox"), 0);
}

TEST_F(ControlCommands, KeyboardRowsByPageAndRow) {
    // KeyboardRow3 of page number 1 (German): row index 2.
    auto r = run(R"(<page><pidget name="KeyboardRow3" pageaddr="1.0.0.1" x="0" y="10mm"/></page>)");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.ps.find("%KeyboardRow3, page:1\n"), std::string::npos);
    EXPECT_NE(r.ps.find("(A) show\n"), std::string::npos);
    EXPECT_NE(r.ps.find("(#) show\n"), std::string::npos);
    EXPECT_EQ(count_of(r.ps, "arcto pop4 stroke\n"), 13);
    EXPECT_EQ(count_of(r.ps, "GS_epswrite_2_0_1001 begin /pagesave"), 1);  // the return key
    // The selector of the graphics text picks the row; rows without labels warn and draw no keys.
    r = run(R"(<page><pidget name="ButtonSend" pageaddr="1.0.0.0" graphics="KeyboardRow5"/></page>)");
    EXPECT_NE(r.ps.find("%KeyboardRow5, page:0\n"), std::string::npos);
    EXPECT_NE(r.ps.find("(@) show"), std::string::npos);
    r = run(R"(<page><pidget name="ButtonSend" pageaddr="1.0.0.0" graphics="KeyboardRow17"/></page>)");
    ASSERT_EQ(r.code, 0);
    EXPECT_NE(r.err.find("Warning: no keyboard labels for row 17 of page 0"), std::string::npos);
    EXPECT_EQ(count_of(page_content(r.ps), "arcto pop4"), 0);
    r = run(R"(<page><pidget name="ButtonSend" pageaddr="1.0.0.0" graphics="KeyboardRow0"/></page>)");
    EXPECT_NE(r.err.find("Warning: no keyboard labels for row 0 of page 0"), std::string::npos);
    // A selector that only contains "KeyboardRow" draws the first row (of the German page here).
    r = run(R"(<page><pidget name="ButtonSend" pageaddr="1.0.0.1" graphics="MyKeyboardRow"/></page>)");
    EXPECT_NE(r.ps.find("%MyKeyboardRow, page:1\n"), std::string::npos);
    EXPECT_NE(r.ps.find("(\xB4) show\n"), std::string::npos);  // the accent key of the German first row
}

TEST_F(ControlCommands, PidgetLookups) {
    // A name only the A4 and Letter templates have, asked for on the A5 segment 6: the search finds it
    // on segment 0 and says so; with the all-wildcard address it says nothing.
    auto r = run(
        R"(<page><pidget name="KeyboardRow2" pageaddr="6.0.0.0" x="20mm" y="20mm" graphics="no"/></page>)",
        {"-!"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(
        r.err.find("Warning: Pidget not found on current template. Found 'KeyboardRow2' on segment 0 using "
                   "that instead\n"),
        std::string::npos);
    EXPECT_NE(
        r.out.find("- Adding pidget 'KeyboardRow2' (0x0202) from 0.0.0.0 pidgetx=10 pidgety=807 width=680 "
                   "height=38"),
        std::string::npos);
    r = run(R"(<page><pidget name="KeyboardRow2" pageaddr="*.*.*.*" graphics="no"/></page>)", {"-!"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err.find("Warning: Pidget not found"), std::string::npos);
    EXPECT_NE(r.out.find("from 0.0.0.0 pidgetx=10"), std::string::npos);
    // By id, by id found elsewhere, by alias (which brings its page address).
    r = run(R"(<page><pidget id="0x0203" pageaddr="0.0.0.0" graphics="no"/>
               <pidget id="0x0204" pageaddr="10.0.0.0" graphics="no"/><pidget alias="undo"/></page>)",
            {"-!"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("- Adding pidget 'KeyboardRow3' (0x0203) from 0.0.0.0"), std::string::npos);
    EXPECT_NE(r.err.find("Found 0x0204 on segment 0 using that instead"), std::string::npos);
    EXPECT_NE(r.out.find("- Adding pidget 'ButtonUndo' (0x0103) from 1.0.0.0"), std::string::npos);
    // The margin of 24 steps: a 90 x 50 pidget fills 139 x 99 cells from 24 steps before its corner.
    EXPECT_NE(r.out.find("patx=8388832, paty=665, width=139, height=99"), std::string::npos);
    // On the first page column of the plane there is no room for the whole margin: ButtonSend (left 20)
    // on 0.0.0.0 keeps its own pattern, the margin is cut at pattern x 0, four steps right on the page.
    r = run(R"(<page pageaddr="0.0.0.0"><pidget name="ButtonSend" x="20mm" y="20mm" graphics="no"/></page>)",
            {"-!"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("pagex=60.094, pagey=56.693, patx=0, paty=665, width=135, height=99"),
              std::string::npos);
    EXPECT_EQ(r.err.find("must be in the range"), std::string::npos) << r.err;
}

TEST_F(ControlCommands, PidgetFailures) {
    auto r = run(R"(<page pageaddr="1.0.0.0"><pidget name="NoSuchButton"/></page>)");
    EXPECT_EQ(r.code, -22);
    EXPECT_NE(r.err.find("Error on line 3, Unknown pidget \"NoSuchButton\" not found!"), std::string::npos);
    r = run(R"(<page pageaddr="1.0.0.0"><pidget alias="nosuchalias"/></page>)");
    EXPECT_EQ(r.code, -22);
    EXPECT_NE(r.err.find("Unknown pidget \"nosuchalias\""), std::string::npos);
    r = run(R"(<page pageaddr="1.0.0.0"><pidget id="0x7777"/></page>)");
    EXPECT_EQ(r.code, -22);
    // Neither name, alias nor id: a message, and the run goes on.
    r = run(R"(<page pageaddr="1.0.0.0"><pidget/><pidget id="12"/></page>)");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(count_of(r.err, "No name,alias or id given, pidget can't be genereated!\n"), 2);
    // Bad page addresses.
    for (const char* address : {"1.0.0", "x", "", "16.0.0.0"}) {
        r = run(std::string(R"(<page><pidget name="ButtonSend" pageaddr=")") + address + R"("/></page>)");
        EXPECT_EQ(r.code, -23) << address;
    }
    r = run(R"(<page><pidget name="ButtonSend"/></page>)");
    EXPECT_EQ(r.code, -23);
    // After disablepattern: a warning, nothing else.
    r = run(
        R"(<page pageaddr="1.0.0.0"><disablepattern/><pidget name="ButtonSend"/><pidgetgroup name="toolbar"/></page>)");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(count_of(r.err, "Warning: Pattern not allowed, action discarded\n"), 2);
    EXPECT_EQ(count_of(r.ps, "Gfx"), 0);
}

TEST_F(ControlCommands, Groups) {
    auto r = run(R"(<page pageaddr="1.0.0.0"><pidgetgroup name="toolbar" x="5mm" y="5mm"/></page>)", {"-!"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(
        r.out.find("- Adding pidget group 'toolbar' from 1.0.0.0 pidgetx=16 pidgety=685 width=668 height=58"),
        std::string::npos);
    EXPECT_NE(r.out.find("patx=8388624, paty=685, width=669, height=59"), std::string::npos);
    EXPECT_EQ(count_of(r.ps, "restore\n/Gfx"), 5);  // six graphics defined, one after the other
    // The first pidget's graphic sits 4 steps right of and 4 steps above the group's corner.
    EXPECT_NE(r.ps.find("scale 22.963 20.667 tr GfxSend restore"), std::string::npos);
    r = run(R"(<page><pidgetgroup alias="letter-keyboard" graphics="no"/></page>)", {"-!"});
    EXPECT_NE(r.out.find("'keyboard' from 4.0.0.0"), std::string::npos);
    r = run(R"(<page><pidgetgroup name="keyboard" pageaddr="6.0.0.0" graphics="no"/></page>)");
    EXPECT_NE(r.err.find("Warning: Pidgetgroup not found on current template. Found 'keyboard' on segment 0"),
              std::string::npos);
    r = run(R"(<page pageaddr="1.0.0.0"><pidgetgroup/></page>)");
    EXPECT_EQ(r.code, -22);
    EXPECT_NE(r.err.find("No name or alias given, pidget can't be genereated!"), std::string::npos);
    r = run(R"(<page pageaddr="1.0.0.0"><pidgetgroup name="nosuchgroup"/></page>)");
    EXPECT_EQ(r.code, -22);
    EXPECT_NE(r.err.find("Unknown pidgetgroup \"nosuchgroup\" not found!"), std::string::npos);
    r = run(R"(<page pageaddr="1.0.0.0"><pidgetgroup alias="nosuchalias"/></page>)");
    EXPECT_EQ(r.code, -22);
}

TEST_F(ControlCommands, SettingPidgets) {
    auto r = run(R"(<page><settingpidget x="10mm" y="10mm" settingid="2082" shelf="3" size="1"/>
      <colorpidget rgbval="ff8000" size="2"/><linepidget width="16"/></page>)",
                 {"-!"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("- Drawing setting 2082 with size 1\n"), std::string::npos);
    EXPECT_NE(r.out.find("patx=8794, paty=24762, width=76, height=76"), std::string::npos);
    EXPECT_NE(r.out.find("- Drawing color setting 0xff8000\n"), std::string::npos);
    EXPECT_NE(r.out.find("patx=8356009, paty=8246, width=86, height=86"), std::string::npos);
    EXPECT_NE(r.out.find("- Drawing width setting 16\n"), std::string::npos);
    const std::string page = page_content(r.ps);
    EXPECT_NE(page.find("save 48.756 48.756 tr 2.025 2.025 scale selbox restore\n"), std::string::npos);
    EXPECT_NE(page.find("save 0.000 0.498 1.000 0 scmykF 20.409 20.409 tr 2.775 2.775 scale fselbox restore\n"
                        "save 20.409 20.409 tr 2.775 2.775 scale selbox restore\n"),
              std::string::npos);
    EXPECT_NE(page.find("save 1 1 0 0 scmykF 24.661 24.661 mt 3.402 3.402 rlineto 1.701 setlinewidth stroke"),
              std::string::npos);
    // After disablepattern, as for the other pidgets: a warning each, no pattern, no box.
    r = run(R"(<page><disablepattern/><settingpidget/><colorpidget/><linepidget/></page>)");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(count_of(r.err, "Warning: Pattern not allowed, action discarded\n"), 3);
    EXPECT_EQ(count_of(page_content(r.ps), "selbox"), 0);
    r = run(R"(<page><linepidget graphics="no"/><settingpidget graphics="No"/></page>)");
    EXPECT_EQ(count_of(page_content(r.ps), "selbox"), 0);
    EXPECT_EQ(count_of(page_content(r.ps), "rlineto"), 0);
    for (const char* element : {"settingpidget", "colorpidget", "linepidget"}) {
        r = run(std::string("<page><") + element + R"( size="3"/></page>)");
        EXPECT_EQ(r.code, -1) << element;
        EXPECT_NE(r.err.find("Error, unknown stylo size"), std::string::npos);
    }
}

TEST_F(ControlCommands, DotcodeStrips) {
    auto r = run(R"(<page><dotcode x="10mm" y="10mm" data="0x41" encoding="ecc5" graphics="yes"/></page>)",
                 {"-!"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(
        r.out.find(
            "- Dotcode @ pagex=28.3465, pagey=28.3465, length=48, thickness=33 beginzone=10 endzone=10"),
        std::string::npos);
    EXPECT_NE(r.ps.find("gsave\n28.346457 56.409449 translate\nnewpath\n0.4 setlinewidth\n0 0 moveto\n"),
              std::string::npos);
    r = run(R"(<page><dotcode data="0x41" length="100td" orientation="Vertical"/></page>)", {"-!"});
    EXPECT_NE(r.out.find("length=100, thickness=33 beginzone=10 endzone=83"), std::string::npos);
}

// The page position in mm of the first dot (top row, leftmost column) of the first page's pattern
// section: its start point, the rows skipped with "el", the blanks before the first letter.
std::pair<double, double> first_dot_mm(const std::string& ps) {
    std::istringstream in(ps.substr(ps.find("translate\n", ps.find("/TalvoFont")) + 10));
    double x = 0, y = 0;
    in >> x >> y;
    std::string line;
    int row = 0;
    while (std::getline(in, line) && line != "pop pop") {
        int skipped = 0;
        if (std::sscanf(line.c_str(), "%d el", &skipped) == 1) {
            row += skipped;
        } else if (line.size() > 3 && line[0] == '(') {
            const auto col = line.find_first_not_of(' ', 1);
            if (col != std::string::npos && line[col] != ')')
                return {x + 0.3 * static_cast<double>(col - 1), y - 0.3 * row};
            ++row;
        }
    }
    return {-1000, -1000};
}

TEST_F(ControlCommands, DotcodeStripsStayPutWithBleed) {
    // The strip's dots lie where the element asks with or without crop marks, horizontal and vertical:
    // bleed only widens the page buffer around the trim.
    for (const char* orientation : {"horizontal", "vertical"}) {
        const std::string body = std::string(R"(<page width="40mm" height="30mm" ppc=""><dotcode x="1mm" )") +
                                 R"(y="1mm" data="0x41" thickness="6td" beginzone="2td" endzone="2td" )" +
                                 "orientation=\"" + orientation + "\"/></page>";
        const auto plain = run(body);
        ASSERT_EQ(plain.code, 0) << plain.err;
        const auto at = first_dot_mm(plain.ps);
        // 1 mm is 3 grid steps: the strip starts 0.9 mm from the left; its top row lies 5 steps (6 deep)
        // or 10 steps (11 long) above its bottom row, at 1.2 mm in the rows' own coordinates.
        EXPECT_NEAR(at.first, 0.9, 1e-4) << orientation;
        EXPECT_NEAR(at.second, orientation[0] == 'h' ? 2.7 : 4.2, 1e-4) << orientation;
        for (const char* bleed : {"3mm", "6mm"}) {
            const auto cropped = run(body, {"-c", bleed});
            ASSERT_EQ(cropped.code, 0) << cropped.err;
            const auto moved = first_dot_mm(cropped.ps);
            EXPECT_NEAR(moved.first, at.first, 1e-4) << orientation << " bleed " << bleed;
            EXPECT_NEAR(moved.second, at.second, 1e-4) << orientation << " bleed " << bleed;
        }
    }
}

TEST_F(ControlCommands, DotcodeBadInput) {
    struct Case {
        std::string element;
        int code;
        const char* message;
    };
    const std::string many(2 + 2 * 997, 'a');
    const Case cases[] = {
        {R"(<dotcode data="0x41" encoding="ecc7"/>)", -1, "Error:Unknown dotcode Type"},
        {R"(<dotcode data="0x4g"/>)", -20, "is not a hex byte"},
        {R"(<dotcode data="0x-1"/>)", -20, "is not a hex byte"},
        {R"(<dotcode/>)", -20, "Error: dotcode without data"},
        {R"(<dotcode data="0x"/>)", -20, "Error: dotcode data holds no bytes"},
        {R"(<dotcode data="0"/>)", -20, "Error: dotcode data holds no bytes"},
        {"<dotcode data=\"" + many + "\"/>", -20, "needs 1407 digits, at most 1400 fit"},
        {R"(<dotcode data="0x41" length="1e12mm"/>)", -21, "Error: Dotcode out of page bounds"},
        {R"(<dotcode data="0x41" x="-1mm"/>)", -21, "Error: Dotcode out of page bounds"},
        {R"(<dotcode data="0x41" y="290mm"/>)", -21, "Error: Dotcode out of page bounds"},
        {R"(<dotcode data="0x41" x="205mm" orientation="v"/>)", -21, "Error: Dotcode out of page bounds"},
        {R"(<dotcode data="0x41" thickness="0"/>)", -21, "out of range"},
        {R"(<dotcode data="0x41" beginzone="-3td"/>)", -21, "out of range"},
        {R"(<dotcode data="0x41" beginzone="-1td"/>)", -21, "out of range"},
        {R"(<dotcode data="0x41" endzone="-0.1mm"/>)", -21, "out of range"},
        {R"(<dotcode data="0x41" thickness="-33td"/>)", -21,
         "Error: Dotcode thickness -1 or zones 10, 10 out of range"},
    };
    for (const Case& c : cases) {
        const auto r = run(std::string("<page>") + c.element + "</page>");
        EXPECT_EQ(r.code, c.code) << c.element;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.element << "\n" << r.err;
    }
    // 996 bytes fit; a strip ending exactly at the last column (700 of 701) is written, one more is not.
    const std::string fits(2 + 2 * 996, 'b');
    EXPECT_EQ(run("<page><dotcode data=\"" + fits + "\" x=\"0\" y=\"100mm\" thickness=\"8td\"/></page>").code,
              -21);
    EXPECT_EQ(run(R"(<page><dotcode data="0x41" x="674td"/></page>)").code, 0);  // 674 + 27 = 701 columns
    EXPECT_EQ(run(R"(<page><dotcode data="0x41" x="675td"/></page>)").code, -21);
    // Odd length: a warning, the last character ignored.
    const auto r = run(R"(<page><dotcode data="0x414"/></page>)");
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.err.find("Warning: dotcode data of odd length on line 3"), std::string::npos);
}

}  // namespace
}  // namespace dotra
