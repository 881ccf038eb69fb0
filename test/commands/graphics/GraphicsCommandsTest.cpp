// The page graphics commands through the engine: the PostScript and the log lines they write, the
// second pass of the black-and-white mode, and their errors.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "commands/graphics/GraphicsCommands.h"
#include "lib/EngineError.h"
#include "lib/OutputSink.h"
#include "lib/ParameterStack.h"
#include "lib/Run.h"
#include "test/support/EngineRun.h"
#include "test/support/TempDir.h"

namespace dotra {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::RunResult;
using test_support::write_file;

// ps is read whatever the exit code, so the error tests can look at what was written before the
// run stopped.
struct Output {
    RunResult run;
    std::string ps;
};

// The tests use relative names only, so a second run within one test overwrites in.xml and out.ps.
// Whatever is needed from the first run must already be in its Output.
class GraphicsCommands : public test_support::WorkDirTest {
  protected:
    // Runs a document whose body lies inside one page (or, with page false, directly in the document).
    Output run(const std::string& body, std::vector<std::string> switches = {}, bool page = true,
               std::vector<std::string> env = {}) {
        const std::string document =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<dotra version=\"1.67\" ppc=\"\">" +
            (page ? "<page width=\"100mm\" height=\"100mm\">" + body + "</page>" : body) + "</dotra>\n";
        write_file("in.xml", document);
        std::vector<std::string> args = {"-i", "in.xml", "-o", "out.ps"};
        args.insert(args.end(), switches.begin(), switches.end());
        Output out;
        out.run = env.empty() ? test_support::run_dotra(args) : test_support::run_dotra(args, env);
        out.ps = read_file("out.ps");
        return out;
    }
    // The PostScript between the end of the page setup's colour and the page end.
    static std::string content(const std::string& ps) {
        const std::string start = "0.0 0.0 0.0 1.0 scmykF\n";
        auto from = ps.find(start);
        if (from == std::string::npos) return "";
        from = ps.find("gsave\n", from);
        from = ps.find('\n', ps.find("dup scale\n", from)) + 1;
        return ps.substr(from, ps.find("grestore\n% ---", from) - from);
    }
};

TEST_F(GraphicsCommands, TextOfOneLine) {
    const Output out = run(R"(<text x="10pt" y="20pt" size="10pt" text="AB"/>)");
    ASSERT_EQ(out.run.code, 0) << out.run.err;
    // y is the top of the text, not its baseline: the first line is set at y - size, here 20 - 10
    // = 10. The string is written in hex, 41 for A and 42 for B.
    EXPECT_NE(out.ps.find("/Helvetica ffi 10.000 fsc fst\ngsave\n10.000 10.000 mt 0.000 rotate <4142> show\n"
                          "grestore\n"),
              std::string::npos)
        << out.ps;
    EXPECT_EQ(out.run.err, "");
}

TEST_F(GraphicsCommands, LineBreaksInTheAttribute) {
    // A character reference keeps its line feed; a line break typed in the attribute is a space to XML.
    const Output out = run("<text size=\"10pt\" text=\"A&#10;B\\nC\nD\"/>");
    ASSERT_EQ(out.run.code, 0) << out.run.err;
    // Each line moves down by the size of 10 points, giving -10, -20 and -30. Both the character
    // reference and a backslash followed by n start a new line. The line break typed in the
    // attribute does not: C (43) and D (44) stay on one line with a byte 00 between them.
    EXPECT_NE(
        out.ps.find("0.000 -10.000 mt 0.000 rotate <41> show\ngrestore\ngsave\n0.000 -20.000 mt 0.000 rotate "
                    "<42> show\ngrestore\ngsave\n0.000 -30.000 mt 0.000 rotate <430044> show\n"),
        std::string::npos)
        << out.ps;
}

TEST_F(GraphicsCommands, BasePointAndDefaults) {
    // basex and basey are points, found through the open elements; size defaults to 8 points.
    const Output out =
        run(R"(<circle x="10pt" y="20pt" basex="5" basey="-5"/>)"
            R"(<text text="A" basex="1.5"/><pidgetbox/><box width="1in" height="1pt" fill="TRUE"/>)");
    ASSERT_EQ(out.run.code, 0) << out.run.err;
    // The base point is added to the position: 10 + 5 = 15 and 20 - 5 = 15. The path starts at the
    // right end of the arc, 15 + the default radius 5.669 = 20.669.
    EXPECT_NE(out.ps.find("20.669 15.000 mt 15.000 15.000 5.669 0 360 arc closepath stroke\n"),
              std::string::npos);
    // With no y the text starts at 0 and its baseline lies one size lower, at -8; basex alone
    // gives the 1.5.
    EXPECT_NE(out.ps.find("/Helvetica ffi 8.000 fsc fst\ngsave\n1.500 -8.000 mt 0.000 rotate <41> show\n"),
              std::string::npos);
    EXPECT_NE(out.ps.find("save 0.000 0.000 tr 1.000 1.000 scale selbox restore\n"), std::string::npos);
    // Only the outline is expected here although fill is "TRUE": the upper-case word does not
    // switch filling on, while "true" in lower case does in the test of the logged shapes. The
    // width of 1in is 72 points.
    EXPECT_NE(out.ps.find("newpath 0.000 0.000 mt 0.000 1.000 lineto 72.000 1.000 lineto 72.000 0.000 lineto "
                          "closepath stroke\n"),
              std::string::npos);
}

TEST_F(GraphicsCommands, ColourIsWrittenAndLogged) {
    const Output out = run(
        R"(<setcolor r="1" g="0.5" b="0" c="1"/><setcolor k="1"/><setcolor h="240" s="1" v="1"/>)", {"-!"});
    ASSERT_EQ(out.run.code, 0) << out.run.err;
    // RGB turns into CMYK by complement with no black: 1, 0.5, 0 gives 0, 0.5, 1, 0. The c="1"
    // beside r, g and b has no effect. Hue 240 is pure blue and so gives 1, 1, 0, 0.
    EXPECT_NE(out.ps.find("0.000 0.500 1.000 0.000 scmykF\n0.000 0.000 0.000 1.000 scmykF\n"
                          "1.000 1.000 0.000 0.000 scmykF\n"),
              std::string::npos);
    // With -! the log goes to standard output. A colour given as RGB or HSV is logged twice, first
    // as RGB and then as the CMYK values that are set.
    EXPECT_NE(out.run.out.find("- RGB color r=1.000 g=0.500 b=0.000\n"), std::string::npos) << out.run.out;
    EXPECT_NE(out.run.out.find("- Setting color c=0.000 m=0.500 y=1.000 k=0.000\n"), std::string::npos);
    EXPECT_NE(out.run.out.find("- RGB color r=0.000 g=0.000 b=1.000\n"), std::string::npos);
}

TEST_F(GraphicsCommands, ShapesAreLogged) {
    const Output out = run(
        R"(<circle x="1pt" y="2pt" r="3pt" fill="true"/><box x="1pt" width="2pt" height="3pt"/>)", {"-!"});
    ASSERT_EQ(out.run.code, 0);
    EXPECT_NE(out.run.out.find("- Adding circle on x=1.000 y=2.000 radius=3.000 fill=1\n"), std::string::npos)
        << out.run.out;
    EXPECT_NE(out.run.out.find("- Adding box on x=1.000 y=0.000 width=2.000 width=3.000 fill=0\n"),
              std::string::npos);
}

TEST_F(GraphicsCommands, TextIsLogged) {
    const Output out = run(R"(<text x="1pt" y="2pt" size="9pt" text="ABC"/>)", {"-!"});
    ASSERT_EQ(out.run.code, 0);
    // The log shows the first six characters as four-digit hex codes and fills up with 0000, so
    // the three letters of ABC are followed by three zero codes.
    EXPECT_NE(
        out.run.out.find("- Adding text '0041 0042 0043 0000 0000 0000...' on x=1.000 y=2.000 with font "
                         "'Helvetica' and size=9.00\n"),
        std::string::npos)
        << out.run.out;
}

TEST_F(GraphicsCommands, JapaneseTextThroughTheShippedMaps) {
    // 日本 and a Latin letter: JIS has no single-byte codes, Shift-JIS has.
    const Output out =
        run("<text size=\"10pt\" fontencoding=\"JIS\" text=\"\xE6\x97\xA5\xE6\x9C\xAC A\"/>"
            "<text size=\"10pt\" fontencoding=\"SJIS\" text=\"\xE6\x97\xA5\xE6\x9C\xAC A\"/>"
            "<text size=\"10pt\" fontencoding=\"SJIS\" font=\"GothicBBB-Medium-RKSJ\" text=\"x\"/>");
    ASSERT_EQ(out.run.code, 0) << out.run.err;
    // The two kanji are 467c and 4b5c. The space and the A both come out as 2121, since every
    // character takes two bytes in this encoding.
    EXPECT_NE(
        out.ps.find(
            "/Ryumin-Light-H ffi 10.000 fsc fst\ngsave\n0.000 -10.000 mt 0.000 rotate <467c4b5c21212121> "
            "show\n"),
        std::string::npos)
        << out.ps;
    // In Shift-JIS the kanji are 93fa and 967b, the space is the two-byte 8140, and the A is the
    // single byte 41. Without a font attribute the encoding chooses the font, a different one for
    // each of the two.
    EXPECT_NE(out.ps.find("/GothicBBB-Medium-RKSJ-H ffi 10.000 fsc fst\ngsave\n0.000 -10.000 mt 0.000 rotate "
                          "<93fa967b814041> show\n"),
              std::string::npos);
    // A font the input names is used as it stands.
    EXPECT_NE(out.ps.find("/GothicBBB-Medium-RKSJ ffi"), std::string::npos);
}

TEST_F(GraphicsCommands, StrokeOfOneSampleAndItsLog) {
    const Output out = run(R"(<stroke coords="10pt 20pt 127"/>)", {"-!"});
    ASSERT_EQ(out.run.code, 0) << out.run.err;
    // One sample has no segment, so the outline is an empty path. What shows is the round start
    // and the round end, two equal circles on the same point, with force 127 giving the full
    // default width of 0.850.
    EXPECT_NE(
        out.ps.find("% pen stroke\ngsave\nnp\nclosepath\nfill\nnp 10.000 20.000 mt 10.000 20.000 0.850 0 360 "
                    "acf\nnp 10.000 20.000 mt 10.000 20.000 0.850 0 360 acf\ngrestore\n"),
        std::string::npos)
        << out.ps;
    EXPECT_NE(out.run.out.find("- Drawing stroke with 1 coordinates, thickness 0.850\n"), std::string::npos);
}

TEST_F(GraphicsCommands, StrokeWidthParametersAreInherited) {
    // The page sets them for every stroke inside it; the stroke's own attribute wins; words keep 1.
    const std::string document = R"(<?xml version="1.0"?><dotra version="1.67" ppc="">
<page width="100mm" height="100mm" useforce="0" forceconst="2pt">
<stroke coords="0 0 0 10pt 0 0"/><stroke forceconst="1pt" roundend="0" coords="0 0 0 10pt 0 0"/>
<stroke useforce="false" coords="0 0 127"/></page></dotra>)";
    write_file("in.xml", document);
    const RunResult r = test_support::run_dotra({"-i", "in.xml", "-o", "out.ps"});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::string ps = read_file("out.ps");
    // A sample is x, y and force. With useforce 0 the force of 0 in the data is ignored, so the
    // outline keeps the full 2 points on either side of the line: forceconst is half the width of
    // the stroke. The circle after the fill is the round end.
    EXPECT_NE(
        ps.find("np\n0.000 2.000 mt\n10.000 2.000 l\n10.000 -2.00000 l\n0.000 -2.000 l\nclosepath\nfill\n"
                "np 0.000 0.000 mt 0.000 0.000 2.000 0 360 acf\n"),
        std::string::npos)
        << ps;
    // The stroke's own 1pt replaces the page's 2pt, and with roundend 0 the grestore follows the
    // fill at once, with no circles between. useforce still comes from the page.
    EXPECT_NE(
        ps.find("np\n0.000 1.000 mt\n10.000 1.000 l\n10.000 -1.00000 l\n0.000 -1.000 l\nclosepath\nfill\n"
                "grestore\n"),
        std::string::npos);
    // useforce="false" reads as the default 1: force 127 gives 2 pt * 65535 / 65536.
    EXPECT_NE(ps.find("np 0.000 0.000 mt 0.000 0.000 2.000 0 360 acf\n"), std::string::npos);
}

TEST_F(GraphicsCommands, StrokeCoordinatesIgnoreTheBasePoint) {
    const Output out = run(R"(<stroke basex="100" basey="100" coords="10mm 20mm 80"/>)");
    ASSERT_EQ(out.run.code, 0);
    // 10mm is 28.346 points and 20mm is 56.693. A base point that was added would show as 128.346
    // and 156.693.
    EXPECT_NE(out.ps.find("np 28.346 56.693 mt 28.346 56.693 "), std::string::npos) << out.ps;
}

TEST_F(GraphicsCommands, SecondPassOfBlackAndWhiteWritesOnlyStrokes) {
    // The last text has no text attribute, which stops an ordinary run with error 6. Here the run
    // must succeed, so the second pass has to skip such elements before it checks their
    // attributes.
    const std::string visible = R"(<setcolor k="1"/><circle/><box width="1"/><pidgetbox/><text text="A"/>)"
                                R"(<text fontencoding="SJIS"/>)";
    const Output with = run(visible + R"(<stroke coords="1 2 64 3 4 64"/>)", {"-pb+", "-!"}, false);
    ASSERT_EQ(with.run.code, 0) << with.run.err;
    const Output without = run(R"(<stroke coords="1 2 64 3 4 64"/>)", {"-pb+", "-!"}, false);
    ASSERT_EQ(without.run.code, 0);
    // The whole output is compared, not single fragments, so nothing of the visible elements may
    // remain, not even a colour setting or a save and restore pair.
    EXPECT_EQ(with.ps, without.ps);
    EXPECT_NE(with.ps.find("% pen stroke\n"), std::string::npos);
    for (const char* line : {"- Setting color", "- Adding circle", "- Adding box", "- Adding text"})
        EXPECT_EQ(with.run.out.find(line), std::string::npos) << line;
    EXPECT_NE(with.run.out.find("- Drawing stroke with 2 coordinates"), std::string::npos);
}

TEST_F(GraphicsCommands, TextWithoutTextIsErrorSixAndWritesNothing) {
    const Output out = run(R"(<box width="1"/><text x="1" size="3"/>)");
    EXPECT_EQ(out.run.code, -6);
    // The box stays in the output as its last line: the error ends the run at once, with no page
    // end or trailer written after it.
    EXPECT_TRUE(out.ps.ends_with("closepath stroke\n"));
    EXPECT_EQ(out.ps.find("fsc fst"), std::string::npos);
    // The parser itself refuses malformed UTF-8 in the document.
    EXPECT_EQ(run("<text text=\"ok \xC3\x28\"/>").run.code, -6);
}

// Malformed UTF-8 can reach the handler only from a caller that bypasses the XML parser: the handler
// itself, on a run of its own.
TEST(TextHandler, MalformedUtf8IsErrorTwentyEightBeforeAnythingIsWritten) {
    // The handler is looked up by name in the command table, as it has no name of its own here. An
    // unknown name gives an empty handler, which the assertion below catches before it is called.
    const StartHandler text = [] {
        for (const CommandEntry& e : graphics_family().commands)
            if (std::string_view(e.name) == "text") return e.start;
        return StartHandler{};
    }();
    ASSERT_NE(text, nullptr);
    // A lead byte followed by a byte that cannot continue it, then sequences that end one byte
    // early: two bytes of three, and three of four.
    for (const char* bad : {"ok \xC3\x28", "ends inside \xE3\x81", "\xF0\x9F\x98"}) {
        dotra::Run run;
        run.params = std::make_unique<ParameterStack>();
        auto sink = std::make_unique<StringSink>();
        // The run takes ownership of the sink below, so this reference is taken first. It stays
        // valid for as long as run lives, which is to the end of the loop's body. The attribute
        // set is handled the same way.
        StringSink& written = *sink;
        run.sink = std::move(sink);
        auto own = std::make_unique<AttributeSet>();
        own->put("indent", "");
        own->put("text", bad);
        AttributeSet& set = *own;
        run.params->push(std::move(own));
        try {
            text(run, set);
            // ADD_FAILURE lets the loop go on to the next string, where FAIL would leave the test.
            // The exception carries the code as a positive number, whereas the engine runs above
            // return it negated.
            ADD_FAILURE() << "no error for " << bad;
        } catch (const EngineError& e) {
            EXPECT_EQ(e.code(), 28);
        }
        EXPECT_EQ(written.text(), "");
    }
}

TEST_F(GraphicsCommands, UnknownEncodingWithoutFontIsDiscardedWithAWarning) {
    const Output out =
        run(R"(<text fontencoding="Latin2" text="A"/><text fontencoding="Latin2" font="Courier" text="A"/>)");
    ASSERT_EQ(out.run.code, 0);
    EXPECT_NE(out.run.err.find(
                  "Warning: No font for the encoding \"Latin2\" of <text> on line 2, text discarded\n"),
              std::string::npos)
        << out.run.err;
    // A missing font name must not reach the output as the text that printf implementations
    // commonly print for a null string.
    EXPECT_EQ(out.ps.find("/(null)"), std::string::npos);
    // With a font the block is written, with no characters in it.
    EXPECT_NE(out.ps.find("/Courier ffi 8.000 fsc fst\ngsave\n0.000 -8.000 mt 0.000 rotate <> show\n"),
              std::string::npos);
}

TEST_F(GraphicsCommands, MissingCodeMapIsErrorFourNamingThePath) {
    const fs::path home = fs::current_path() / "home";
    fs::create_directories(home / "data");
    // The map is removed from a private copy of the data directory, and DOTRAHOME points the run
    // to that copy, so the shipped data stays whole for the other tests.
    fs::copy(test_support::source_home() + "/data", home / "data", fs::copy_options::recursive);
    fs::remove(home / "data/codemap/SJIS2Unicode.txt");
    // The second element is a box, which sets no text: the fontencoding attribute alone is enough
    // to have the map loaded, and to fail when it is not there.
    const Output out = run(R"(<text fontencoding="JIS" text="A"/><box fontencoding="SJIS"/>)", {}, true,
                           {"DOTRAHOME=" + home.string()});
    EXPECT_EQ(out.run.code, -4);
    // rfind from position 0 can match only at the start, so this tests that the message begins
    // with the full path.
    EXPECT_EQ(engine_error_text().rfind(
                  "ERROR: Could not open \"" + home.string() + "/data/codemap/SJIS2Unicode.txt\"\n", 0),
              0u)
        << engine_error_text();
    EXPECT_NE(out.ps.find("/Ryumin-Light-H"), std::string::npos);  // the JIS text before it was written
    // A map that opens but cannot be read (a directory in its place) is the same error.
    fs::create_directory(home / "data/codemap/SJIS2Unicode.txt");
    const Output dir_map = run(R"(<box fontencoding="SJIS"/>)", {}, true, {"DOTRAHOME=" + home.string()});
    EXPECT_EQ(dir_map.run.code, -4);
}

TEST_F(GraphicsCommands, MalformedStrokePayloadWritesNothing) {
    // Values come in threes, so two or five are refused, as are words, a trailing space, nan, inf
    // and numbers that are too large. Several strings are good up to a late value, as in "0 0 50 1
    // 1 -inf", yet nothing may be written: the whole payload is checked before the first line goes
    // out.
    for (const char* coords :
         {"1 2", "1 2 x", "1 2 3 ", "1 2 3 4 5", "1 nan 3", "inf 2 3", "0 0 3 1e300 0 3", "0 0 3 -inf 1 3",
          // Forces are numbers as every number of the input: not nan, inf or beyond 10^15.
          "0 0 nan", "0 0 inf", "0 0 1e20", "0 0 50 1 1 -inf"}) {
        const Output out = run(std::string(R"(<stroke coords=")") + coords + "\"/>");
        EXPECT_EQ(out.run.code, -25) << coords;
        EXPECT_EQ(out.ps.find("% pen stroke"), std::string::npos) << coords;
    }
    // No coords at all is only a warning, and the run succeeds.
    const Output none = run(R"(<stroke/>)");
    EXPECT_EQ(none.run.code, 0);
    EXPECT_EQ(none.run.err, "Warning: Stroke without payload\n");
}

TEST_F(GraphicsCommands, ForcesOutsideThePenRange) {
    // 1e15 and -1e15 lie just on the limit for numbers, so they are accepted and then clamped. The
    // 1e20 in the test before this one is an error.
    const Output out = run(R"(<stroke forceconst="1pt" coords="0 0 -50 10pt 0 1e15 20pt 0 -1e15"/>)");
    ASSERT_EQ(out.run.code, 0) << out.run.err;
    // -50 and -1e15 count as 0 (1/32 of the width), 1e15 as 127.
    EXPECT_NE(out.ps.find("np 0.000 0.000 mt 0.000 0.000 0.031 0 360 acf\n"), std::string::npos) << out.ps;
    EXPECT_NE(out.ps.find("np 20.000 0.000 mt 20.000 0.000 0.031 0 360 acf\n"), std::string::npos);
    // The middle sample has the full half width: at x = 10 the edge of the stroke is 1 point above
    // the line.
    EXPECT_NE(out.ps.find(" 10.000 1.000 ct\n"), std::string::npos);
}

TEST_F(GraphicsCommands, LongTextAndLongStrokes) {
    std::string text(200000, 'x');
    std::string coords;
    // x changes with every step, also from 99 back to 0, so no two neighbouring samples fall on
    // the same point and every segment has a length.
    for (int i = 0; i < 50000; ++i)
        coords += (i ? " " : "") + std::to_string(i % 100) + " " + std::to_string(i % 7) + " 90";
    const Output out = run("<text text=\"" + text + "\"/><stroke coords=\"" + coords + "\"/>");
    ASSERT_EQ(out.run.code, 0) << out.run.err;
    EXPECT_NE(out.ps.find("rotate <787878"), std::string::npos);
    std::size_t segments = 0;
    for (std::size_t at = 0; (at = out.ps.find(" ct\n", at)) != std::string::npos; ++at) ++segments;
    // 50000 samples make 49999 segments, and each gives one curve on either side of the outline.
    EXPECT_EQ(segments, 2u * 49999u);
}

}  // namespace
}  // namespace dotra
