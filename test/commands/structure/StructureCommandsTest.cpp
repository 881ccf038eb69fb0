/*
 * Runs small XML inputs through the structure commands and checks three results: the engine code,
 * the PostScript written and the values that nested elements inherit. The fixture builds a run
 * with one set of global attributes and a string sink; `parse` feeds it XML, catches the engine
 * error and keeps stderr. Inheritance is observed through an extra `probe` element, which appends
 * what it sees to the shared list `g_seen` in document order, so tests read the list by position.
 * The other tests search the sink's text, and one runs whole documents through `run_document`
 * instead. Globals have to be set before `parse`, and a test that parses repeatedly installs a new
 * sink when old output would disturb its checks.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "commands/structure/DocumentCommands.h"
#include "commands/structure/StructureCommands.h"
#include "lib/CommandTable.h"
#include "lib/EngineError.h"
#include "lib/Interpreter.h"
#include "lib/ParameterStack.h"
#include "lib/StringPool.h"
#include "lib/XmlReader.h"
#include "test/support/Capture.h"
#include "test/support/EngineRun.h"
#include "test/support/Golden.h"
#include "test/support/TempDir.h"

namespace dotra {
namespace {

// PostScript points in a millimetre, 72 / 25.4. Bases and lengths reach the probe in points, so
// millimetre inputs are multiplied by this before comparing.
constexpr double kMm = 2.834645669291339;

// What a <probe> element saw: its base, its length `w` and its inherited `dotrad`.
struct Seen {
    // All three are in points. A base that no ancestor sets is 0, and `w` is -1 when the element
    // has none, so a missing length differs from a zero one.
    double basex, basey, w;
    std::string dotrad;
};
// Global because the probe handler is a plain function and has no access to the fixture. It grows
// over all parses of one test and is emptied in `SetUp`.
std::vector<Seen> g_seen;

void probe_start(dotra::Run& run, AttributeSet& own) {
    // The lookup gives null when neither an ancestor nor the globals set the name; it is stored as
    // an empty string, since building a std::string from null is undefined.
    const char* dotrad = inherited_text(run, "dotrad");
    g_seen.push_back({inherited_number(run, "basex", 0), inherited_number(run, "basey", 0),
                      read_length(run, own_text(own, "w"), -1), dotrad ? dotrad : ""});
}

// Handed to the parser as a family of its own next to the structure commands, so the probe is
// called like a real element at its place in the tree.
constexpr CommandEntry kProbe[] = {{"probe", probe_start, nullptr}};

// A run with the switch dictionary on its stack and a string sink, as the engine sets it up.
class StructureTest : public test_support::WorkDirTest {
  protected:
    // The globals are pushed before any parse and stay at the bottom of the stack, where every
    // element's lookup ends. Paths are relative to a fresh working directory, while the prolog is
    // found through `dotrahome`, which points at the source tree.
    void SetUp() override {
        WorkDirTest::SetUp();
        g_seen.clear();
        run.settings.dotrahome = test_support::source_home() + "/";
        run.settings.prolog_file = "data/prolog/default.inc";
        run.params = std::make_unique<ParameterStack>();
        auto globals = std::make_unique<AttributeSet>();
        globals->put("indent", "");
        globals->put("spotplatename", "TalvoPattern");
        run.params->push(std::move(globals));
        auto sink = std::make_unique<StringSink>();
        out = sink.get();
        run.sink = std::move(sink);
    }
    // Writes into the top set of the stack. That is the globals' set only while no element is
    // open, so call it before `parse`.
    void global(const char* name, const char* value) { run.params->top()->put(name, run_text(run, value)); }
    // Parses xml with the structure commands and the probe; returns the engine code (0 when none).
    int parse(const std::string& xml) {
        // The sink is not emptied here: output of several parses in one test adds up unless the
        // test replaces the sink.
        test_support::write_file("in.xml", xml);
        FilePtr in(std::fopen("in.xml", "r"));
        int code = 0;
        // The engine error is caught inside the capture. Were it to leave the lambda, `err` would
        // not be assigned and the stderr text of a failing parse would be lost.
        err = test_support::captured_stderr([&] {
            try {
                parse_input(run, in.get(), {structure_family(), {"probe", kProbe}});
            } catch (const EngineError& e) {
                code = e.code();
                // Set on failure only; after a successful parse it still holds the text of an
                // earlier error.
                error_text = e.text();
            }
        });
        return code;
    }
    bool has(const std::string& text) const { return out->text().find(text) != std::string::npos; }

    dotra::Run run;
    // Not owned: `run.sink` owns the object. Whoever replaces the sink must set this pointer too,
    // or it dangles.
    StringSink* out = nullptr;
    std::string err;
    std::string error_text;  // of the engine error of the last parse
};

// Empty rows and cells still take up grid space. The second probe sits in row 3, cell 2: x = 10 +
// 1 * 20 = 30 mm, y = 10 + 2 * -5 = 0.
TEST_F(StructureTest, TableCellsAdvanceByGrid) {
    ASSERT_EQ(parse("<g><table x=\"10mm\" y=\"10mm\" xgrid=\"20mm\" ygrid=\"-5mm\">"
                    "<tr><td><probe/></td></tr>"
                    "<tr><td/></tr>"
                    "<tr><td/><td><probe/></td></tr>"
                    "</table><probe/></g>"),
              0);
    ASSERT_EQ(g_seen.size(), 3u);
    EXPECT_NEAR(g_seen[0].basex, 10 * kMm, 1e-9);
    EXPECT_NEAR(g_seen[0].basey, 10 * kMm, 1e-9);
    EXPECT_NEAR(g_seen[1].basex, 30 * kMm, 1e-9);
    EXPECT_NEAR(g_seen[1].basey, 0, 1e-9);
    EXPECT_EQ(g_seen[2].basex, 0);  // outside the table the old base applies
}

TEST_F(StructureTest, TableWithoutGridFails) {
    EXPECT_EQ(parse("<a>\n\n<table xgrid=\"1\"/></a>"), kErrGridParam);
    EXPECT_EQ(error_text.rfind("Error on line 3, missing parameter ygrid in <table>.\n", 0), 0u);
    EXPECT_EQ(parse("<table ygrid=\"1\"/>"), kErrGridParam);
    EXPECT_EQ(error_text.rfind("Error on line 1, missing parameter xgrid in <table>.\n", 0), 0u);
}

// Without a surrounding table there is no grid to step by, so the second cell keeps the base (1,
// 2) of the setbase. The trailing cell and row stand outside any base and only have to parse
// without error.
TEST_F(StructureTest, RowsAndCellsOutsideTableChangeNothing) {
    ASSERT_EQ(parse("<g><setbase x=\"1pt\" y=\"2pt\"><tr><td/><td><probe/></td></tr><probe/></setbase>"
                    "<td/><tr/></g>"),
              0);
    ASSERT_EQ(g_seen.size(), 2u);
    EXPECT_DOUBLE_EQ(g_seen[0].basex, 1);
    EXPECT_DOUBLE_EQ(g_seen[1].basey, 2);
}

// The inner element gives 1 + 10 and 2 + 20; the probe after it sees 1 and 2 again, so the sum
// ends with the element that made it.
TEST_F(StructureTest, NestedSetbaseAddsUp) {
    ASSERT_EQ(parse("<g><setbase x=\"1pt\" y=\"2pt\"><setbase x=\"10pt\" y=\"20pt\"><probe/></setbase>"
                    "<probe/></setbase><setbase basex=\"100\" x=\"1pt\"><probe/></setbase></g>"),
              0);
    ASSERT_EQ(g_seen.size(), 3u);
    EXPECT_DOUBLE_EQ(g_seen[0].basex, 11);
    EXPECT_DOUBLE_EQ(g_seen[0].basey, 22);
    EXPECT_DOUBLE_EQ(g_seen[1].basex, 1);
    EXPECT_DOUBLE_EQ(g_seen[1].basey, 2);
    EXPECT_DOUBLE_EQ(g_seen[2].basex, 101);  // the element's own basex is seen first
}

// The first probe's own scale is ignored, and its 8 is read in the default unit, millimetres.
// Below `in`, 1 becomes 72 points; below the number 2, 3 becomes 6, so a numeric scale counts
// points per unit. An unreadable scale falls back to millimetres.
TEST_F(StructureTest, ScaleAppliesToDescendantsOnly) {
    ASSERT_EQ(parse("<g><probe scale=\"in\" w=\"8\"/><h scale=\"in\"><probe w=\"1\"/></h>"
                    "<h scale=\"2\"><probe w=\"3\"/></h><h scale=\"junk\"><probe w=\"1\"/></h></g>"),
              0);
    ASSERT_EQ(g_seen.size(), 4u);
    EXPECT_DOUBLE_EQ(g_seen[0].w, 8 * kMm);
    EXPECT_DOUBLE_EQ(g_seen[1].w, 72);
    EXPECT_DOUBLE_EQ(g_seen[2].w, 6);
    EXPECT_DOUBLE_EQ(g_seen[3].w, kMm);
}

// Elements unknown to the engine only cause a warning: their attributes still reach their
// descendants and their children are still parsed. The final depth of 1 shows that each pushed set
// was popped again and only the globals remain.
TEST_F(StructureTest, ElementAttributeOverridesGlobal) {
    global("dotrad", "0.03mm");
    ASSERT_EQ(
        parse("<dotra_like><group dotrad=\"0.05mm\"><probe/><x><probe/></x></group><probe/></dotra_like>"),
        0);
    ASSERT_EQ(g_seen.size(), 3u);
    EXPECT_EQ(g_seen[0].dotrad, "0.05mm");
    EXPECT_EQ(g_seen[1].dotrad, "0.05mm");
    EXPECT_EQ(g_seen[2].dotrad, "0.03mm");
    EXPECT_NE(err.find("Warning: Don't know how to handle group\n"), std::string::npos);
    EXPECT_EQ(run.params->depth(), 1u);
}

// Percent signs and parentheses pass through without escaping, followed by one newline. The
// element without data writes nothing, not even that newline.
TEST_F(StructureTest, PostscriptWritesDataUnchanged) {
    ASSERT_EQ(parse("<g><postscript data=\"1 2 moveto % (x)\"/><postscript/></g>"), 0);
    EXPECT_EQ(out->text(), "1 2 moveto % (x)\n");
}

// The header is compared from position 0 so that nothing may precede the PostScript signature. A
// document without pages reports zero boxes and zero pages, and without the matching attributes
// neither a feature block nor a crop box appears.
TEST_F(StructureTest, DocumentHeaderPrologAndTrailer) {
    ASSERT_EQ(parse("<dotra version=\"1.67\" title=\"My doc\"/>"), 0);
    const std::string& t = out->text();
    EXPECT_EQ(t.rfind("%!PS-Adobe-3.0\n%%BoundingBox: (atend)\n%%HiResBoundingBox: (atend)\n"
                      "%%Creator: DOTRA v1.67\n%%Title: My doc\n%%LanguageLevel: 2 \n%%Pages: (atend)\n"
                      "%%DocumentProcessColors: Cyan Magenta Yellow Black\n"
                      "%%DocumentCustomColors: (TalvoPattern)\n%%CMYKCustomColor: 0 0 0 1 (TalvoPattern)\n",
                      0),
              0u);
    EXPECT_TRUE(has("%%EndComments\n\n%%BeginProlog\n\n"));
    EXPECT_TRUE(has("/scmykF {setcmykcolor} bind def"));
    EXPECT_TRUE(has("/GS_epswrite_2_0_1001"));
    EXPECT_FALSE(has("%%BeginFeature"));
    EXPECT_FALSE(has("CropBox"));
    EXPECT_TRUE(
        has("%%Trailer\n\n%%HiResBoundingBox: 0.000 0.000 0.000 0.000\n%%BoundingBox: 0 0 0 0\n"
            "%%Pages: 0\n%%EOF\n\n"));
}

// The header, notice and start of the prolog as a whole, with crop marks, forms and a page-device
// feature, and a stand-in Ghostscript whose version lines are known.
TEST_F(StructureTest, DocumentHeaderAsAWhole) {
    const std::string program = (dir() / "fake-gs").string();
    test_support::write_file(program,
                             "#!/bin/sh\necho 'GPL Ghostscript 10.0.0 (2022-09-21)'\necho 'Copyright'\n");
    // The script has to be executable, or it could not be started as the Ghostscript program.
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    ::setenv("DOTRA_GS", program.c_str(), 1);
    run.settings.ps_forms = true;
    global("cropmarks", "1");
    const int code = parse("<dotra version=\"1.67\" title=\"Whole\" numcopies=\"2\"/>");
    ::unsetenv("DOTRA_GS");
    ASSERT_EQ(code, 0);
    const std::string& t = out->text();
    const auto prolog = t.find("%%BeginProlog\n\n");
    ASSERT_NE(prolog, std::string::npos);
    // The marker with its two newlines is 15 characters long, so the cut falls right behind it.
    // The golden file thus holds the header and notice but not the prolog's contents.
    EXPECT_TRUE(test_support::matches_golden(t.substr(0, prolog + 15),
                                             "test/commands/structure/golden/document_header.ps"));
}

// The notice's two lines as the document start writes them for a Ghostscript program.
std::string notice_lines(const std::string& first, const std::string& second) {
    // Both arguments bring their own newline. The start of the following line is included, so a
    // match also proves that nothing stands between the second line and the rest of the notice.
    return "% Parts of this document may have been generated by:\n% " + first + "% " + second +
           "% The dot pattern on these pages";
}

// At most two lines of the program's output are used, and each missing one is replaced by its own
// default text. A lacking final newline is added, and a failing exit status does not discard a
// line already printed.
TEST_F(StructureTest, NoticeCarriesGhostscriptVersionLines) {
    struct Case {
        const char* what;
        const char* script;  // the stand-in program's body; null: no program at all
        const char* first;
        const char* second;
    };
    const std::string not_installed = "Ghostscript not installed on target machine\n";
    const std::string some_features = "Some DOTRA features will not work\n";
    const Case cases[] = {
        {"no program", nullptr, nullptr, nullptr},
        {"no output", "exit 0", nullptr, nullptr},
        {"one line", "echo 'GPL Ghostscript 99.1 (2030-01-01)'", "GPL Ghostscript 99.1 (2030-01-01)\n",
         nullptr},
        {"two lines and more", "printf 'First\\nSecond\\nThird\\n'", "First\n", "Second\n"},
        {"no final newline", "printf 'Only'", "Only\n", nullptr},
        {"fails after writing", "echo Partial; exit 3", "Partial\n", nullptr},
    };
    for (const auto& c : cases) {
        const std::string program = (dir() / "fake-gs").string();
        // Removed first, so that the case without a script finds no program and no case runs the
        // script of the one before.
        std::filesystem::remove(program);
        if (c.script) {
            test_support::write_file(program, std::string("#!/bin/sh\n") + c.script + "\n");
            std::filesystem::permissions(program, std::filesystem::perms::owner_all);
        }
        ::setenv("DOTRA_GS", program.c_str(), 1);
        // The run takes ownership and frees the sink of the previous case; `has` then sees this
        // case's output alone.
        out = new StringSink;
        run.sink.reset(out);
        EXPECT_EQ(parse("<dotra version=\"1\"/>"), 0) << c.what;
        ::unsetenv("DOTRA_GS");
        EXPECT_TRUE(has(notice_lines(c.first ? c.first : not_installed, c.second ? c.second : some_features)))
            << c.what << "\n"
            << out->text().substr(0, 600);
    }
    // The probe itself, without a stand-in: the defaults when the program cannot be started.
    ::setenv("DOTRA_GS", (dir() / "none").c_str(), 1);
    GhostscriptVersion missing;
    test_support::captured_stderr([&] { missing = probe_ghostscript(true); });
    ::unsetenv("DOTRA_GS");
    EXPECT_EQ(missing.first, not_installed);
    EXPECT_EQ(missing.second, some_features);
}

// Any of these attributes opens the block, even when its value adds no entry: `numcopies="0"`
// leaves the dictionary empty. For the flags 0 gives false and 2 gives true, while `trapping="-1"`
// writes no line, since `>> setpagedevice` directly follows the copies.
TEST_F(StructureTest, PageDeviceFeatures) {
    struct Case {
        const char* attributes;
        const char* block;  // null: no feature block
    };
    const Case cases[] = {
        {"duplex=\"1\"", "%%BeginFeature:\n<<\n\t/Duplex true\n>> setpagedevice\n%%EndFeature\n\n"},
        {"numcopies=\"0\"", "%%BeginFeature:\n<<\n>> setpagedevice\n%%EndFeature\n\n"},
        {"tumble=\"0\" collate=\"2\" numcopies=\"3\" trapping=\"-1\"",
         "%%BeginFeature:\n<<\n\t/Tumble false\n\t/Collate true\n\t/NumCopies 3\n>> setpagedevice\n"},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        out = new StringSink;
        run.sink.reset(out);
        ASSERT_EQ(parse(std::string("<dotra version=\"1.67\" ") + c.attributes + "/>"), 0);
        if (c.block)
            EXPECT_TRUE(has(c.block)) << c.attributes;
        else
            EXPECT_FALSE(has("%%BeginFeature")) << c.attributes;
    }
}

// The bleed is cut down to whole steps of 0.8503937 points, which is 0.3 mm. For 1 mm that is 3
// steps (0.9 mm), and 0.2 mm is less than one step and gives 0. Crop box and marks appear here
// even with `cropmarks="0"`.
TEST_F(StructureTest, CropMarksAndBleed) {
    struct Case {
        const char* bleed;
        double expected;
    };
    for (const Case c : {Case{"1mm", 3 * 0.8503937007874016}, Case{"0.2mm", 0}}) {
        out = new StringSink;
        run.sink.reset(out);
        ASSERT_EQ(parse(std::string("<dotra version=\"1.67\" cropmarks=\"0\" bleed=\"") + c.bleed + "\"/>"),
                  0);
        EXPECT_DOUBLE_EQ(run.doc.crop_bleed, c.expected) << c.bleed;
        EXPECT_TRUE(has("%%CropBox: (atend)\n"));
        EXPECT_TRUE(has("/cropmarks {"));
        EXPECT_TRUE(has("%%Trailer\n\n%%CropBox: 0.000 0.000"));
    }
    out = new StringSink;
    run.sink.reset(out);
    // With a `backgroundimage` attribute the crop box is left out, although crop marks are asked
    // for.
    ASSERT_EQ(parse("<dotra version=\"1.67\" cropmarks=\"1\" backgroundimage=\"0\"/>"), 0);
    EXPECT_FALSE(has("CropBox"));
}

// Values put into the run beforehand must not leak into the document. Without a page the minimum
// keeps its start value of 10000000, which the trailer has to report as 0.
TEST_F(StructureTest, TrailerFromPageAccumulators) {
    run.doc.ox_min = run.doc.oy_min = 70.866;
    ASSERT_EQ(parse("<dotra version=\"1.67\"><probe/></dotra>"), 0);
    // The document start resets the accumulators: without pages the boxes start at 0.
    EXPECT_EQ(run.doc.ox_min, 10000000);
    EXPECT_TRUE(has("%%Trailer\n\n%%HiResBoundingBox: 0.000 0.000 0.000 0.000\n%%BoundingBox: 0 0 0 0\n"));
}

// The trailer of a document with pages of two sizes: its boxes hold the largest page; with crop marks
// they hold the crop box of every page (the offsets truncated) and the marks' margin around it.
TEST_F(StructureTest, TrailerBoxesHoldEveryPage) {
    struct Case {
        std::vector<std::string> switches;
        const char* trailer;
    };
    // The pages measure 283.465 x 141.732 and 170.079 x 226.772 points, so the document box takes
    // its width from the first and its height from the second. With crop marks each page's crop
    // box starts at 70.866, and the bounding box reaches 62.362 further on every side: 354.331 +
    // 62.362 = 416.693. Integer boxes are rounded to the nearest number, so 8.504 becomes 9.
    const Case cases[] = {
        {{"-d0"},
         "%%Trailer\n\n%%HiResBoundingBox: 0.000 0.000 283.465 226.772\n%%BoundingBox: 0 0 283 227\n"
         "%%Pages: 2\n%%EOF\n\n"},
        {{"-d0", "-c", "1mm"},
         "%%Trailer\n\n%%CropBox: 70.000 70.000 354.331 297.638\n"
         "%%HiResBoundingBox: 8.504 8.504 416.693 360.000\n%%BoundingBox: 9 9 417 360\n%%Pages: "
         "2\n%%EOF\n\n"},
    };
    for (const auto& c : cases) {
        const auto r = test_support::run_document(
            dir(),
            test_support::dotra_document("<page width=\"100mm\" height=\"50mm\"/>\n"
                                         "<page width=\"60mm\" height=\"80mm\"/>\n"),
            c.switches);
        ASSERT_EQ(r.code, 0) << r.err;
        const auto trailer = r.ps.find("%%Trailer\n");
        ASSERT_NE(trailer, std::string::npos);
        // The number of switches in the message tells which case failed.
        EXPECT_EQ(r.ps.substr(trailer), c.trailer) << c.switches.size();
        // Each page's own boxes lie inside the document's.
        if (c.switches.size() > 1) {
            EXPECT_NE(
                r.ps.find("%%PageCropBox: 70.866 70.866 354.331 212.598\n%%PageBoundingBox: 9 9 417 275\n"),
                std::string::npos);
            EXPECT_NE(
                r.ps.find("%%PageCropBox: 70.866 70.866 240.945 297.638\n%%PageBoundingBox: 9 9 303 360\n"),
                std::string::npos);
        } else {
            EXPECT_NE(r.ps.find("%%PageBoundingBox: 0 0 283 142\n"), std::string::npos);
            EXPECT_NE(r.ps.find("%%PageBoundingBox: 0 0 170 227\n"), std::string::npos);
        }
    }
}

// The order line has to follow the page count directly, which is why both are searched as one
// string.
TEST_F(StructureTest, FormsAddPageOrderLine) {
    run.settings.ps_forms = true;
    ASSERT_EQ(parse("<dotra version=\"1.67\"/>"), 0);
    EXPECT_TRUE(has("%%Pages: (atend)\n%%PageOrder: Special\n"));
}

// A missing prolog stops the parse with an error, and the message gives the name as set, without
// the home directory in front.
TEST_F(StructureTest, DataFilesSkippedOrMissing) {
    run.settings.prolog_file = "data/prolog/missing.inc";
    EXPECT_EQ(parse("<dotra version=\"1.67\"/>"), kErrFileNotFound);
    EXPECT_NE(err.find("ERROR: Could not open \"data/prolog/missing.inc\"\n"), std::string::npos);
}

}  // namespace
}  // namespace dotra
