#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include "lib/EngineError.h"
#include "lib/dotra.h"
#include "lib/dotra/Dotra.h"
#include "test/support/EngineRun.h"
#include "test/support/TempDir.h"

namespace dotra {
namespace {

using test_support::read_file;
using test_support::run_dotra;
using test_support::write_file;

constexpr const char* kMinimal = "<?xml version=\"1.0\"?>\n<dotra version=\"1.67\" title=\"T\"/>\n";

class DotraMainTest : public test_support::WorkDirTest {
  protected:
    void SetUp() override {
        WorkDirTest::SetUp();
        setenv("CUPS_SERVER", (dir() / "no-cups.sock").c_str(), 1);  // never a real print system
        write_file("in.xml", kMinimal);
    }
};

bool starts_with(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

TEST_F(DotraMainTest, WithoutArgumentsPrintsUsageAndFails) {
    auto r = run_dotra({});
    EXPECT_EQ(r.code, -2);
    EXPECT_TRUE(starts_with(r.out, "\n-- Generic Talvo Pattern Application Tool (DOTRA) 1.67 --\n"));
}

TEST_F(DotraMainTest, UnknownSwitchPrintsUsageAndSucceedsWithoutOutput) {
    auto r = run_dotra({"-z", "-i", "in.xml"});
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.out.find("1 line tutorial ----\n"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists("out.ps"));
}

TEST_F(DotraMainTest, InstallationDirectoryFromEnvironment) {
    EXPECT_EQ(run_dotra({"-i", "in.xml"}, {"DOTRAHOME="}).code, -29);
    EXPECT_EQ(run_dotra({"-i", "in.xml"}, {"PATH=/bin"}).code, -29);
    EXPECT_EQ(run_dotra({"-i", "in.xml"}, {}).code, -29);
    // Backslashes become slashes, and the trailing slash is added.
    std::string home = test_support::source_home();
    std::replace(home.begin(), home.end(), '/', '\\');
    EXPECT_EQ(run_dotra({"-i", "in.xml"}, {"OTHER=1", "DOTRAHOME=" + home, "DOTRAHOME=/nowhere"}).code, 0);
    EXPECT_NE(read_file("out.ps").find("%%EOF"), std::string::npos);
}

TEST_F(DotraMainTest, DocumentVersionCheck) {
    write_file("new.xml", "<dotra version=\"1.68\"/>");
    auto r = run_dotra({"-i", "new.xml"});
    EXPECT_EQ(r.code, -8);
    EXPECT_TRUE(starts_with(engine_error_text(),
                            "ERROR: File contains version 1.68 and this only handles version 1.67\n"));
    write_file("none.xml", "<dotra/>");
    r = run_dotra({"-i", "none.xml", "-o", "none.ps"});
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.err.find("Warning: Version missing\n"), std::string::npos);
    EXPECT_NE(read_file("none.ps").find("%%Title: Unknown Talvo Paper Application\n"), std::string::npos);
}

TEST_F(DotraMainTest, ParseErrorKeepsPartialOutput) {
    write_file("bad.xml", "<?xml version=\"1.0\"?>\n<dotra version=\"1.67\">\n\n\n\n\n<a></b>\n</dotra>\n");
    auto r = run_dotra({"-i", "bad.xml", "-o", "bad.ps"});
    EXPECT_EQ(r.code, -6);
    EXPECT_TRUE(starts_with(engine_error_text(), "Error: Parse error at line 7:mismatched tag\n"));
    EXPECT_TRUE(starts_with(read_file("bad.ps"), "%!PS-Adobe-3.0\n"));
    write_file("empty.xml", "");
    EXPECT_EQ(run_dotra({"-i", "empty.xml"}).code, -6);
}

TEST_F(DotraMainTest, FailedConversionRunKeepsTemporaryPostScript) {
    write_file("bad.xml", "<dotra version=\"1.67\"><a></dotra>");
    EXPECT_EQ(run_dotra({"-i", "bad.xml", "-o", "x.pdf"}).code, -6);
    int kept = 0;
    for (const auto& entry : std::filesystem::directory_iterator("."))
        if (starts_with(entry.path().filename().string(), "preconv")) {
            ++kept;
            EXPECT_TRUE(starts_with(read_file(entry.path()), "%!PS-Adobe-3.0\n"));
        }
    EXPECT_EQ(kept, 1);
    EXPECT_FALSE(std::filesystem::exists("x.pdf"));
}

TEST_F(DotraMainTest, UnknownElementsWarnAndParsingGoesOn) {
    write_file("u.xml", "<dotra version=\"1.67\"><group a=\"1\"><circle/></group></dotra>");
    auto r = run_dotra({"-i", "u.xml"});
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.err.find("Warning: Don't know how to handle group\n"), std::string::npos);
    EXPECT_NE(read_file("out.ps").find("%%EOF"), std::string::npos);
}

TEST_F(DotraMainTest, MissingFilesAreIoErrors) {
    EXPECT_EQ(run_dotra({"-i", "missing.xml"}).code, -5);
    EXPECT_TRUE(starts_with(engine_error_text(), "Error: input or output file could not be opened\n"));
    EXPECT_EQ(run_dotra({"-o", "x.ps"}).code, -5);
    EXPECT_EQ(run_dotra({"-i", "in.xml", "-o", "no/such/dir/out.ps"}).code, -5);
}

// The input is checked before the output exists: a typo in the input name costs no existing output.
TEST_F(DotraMainTest, MissingInputLeavesTheOutputAlone) {
    write_file("report.ps", "keep");
    struct Case {
        std::vector<std::string> args;
        const char* reason;
    };
    const Case cases[] = {
        {{"-i", "typo.xml", "-o", "report.ps"}, "input typo.xml: No such file or directory"},
        {{"-i", ".", "-o", "report.ps"}, "input .: Is a directory"},
        {{"-o", "report.ps"}, "no input file given (-i)"},
        {{"-i", "typo.xml", "-o", "new.ps"}, "input typo.xml: No such file or directory"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run_dotra(c.args).code, -5) << c.reason;
        EXPECT_EQ(last_failed_run().detail, "Error: input or output file could not be opened");
        EXPECT_EQ(last_failed_run().reason, c.reason);
        EXPECT_EQ(read_file("report.ps"), "keep") << c.reason;
    }
    EXPECT_FALSE(std::filesystem::exists("new.ps"));
    EXPECT_EQ(run_dotra({"-i", "in.xml", "-o", "no/dir/out.ps"}).code, -5);
    EXPECT_EQ(last_failed_run().reason, "output no/dir/out.ps: No such file or directory");
}

// -d4 alone is the black-and-white mode: both passes run, the document is written and no layout image
// or temporary file stays behind.
TEST_F(DotraMainTest, RendererFourAloneEndsWithTheDocument) {
    write_file("page.xml",
               "<dotra version=\"1.67\"><page width=\"40mm\" height=\"30mm\">"
               "<pattern x=\"5mm\" y=\"5mm\" width=\"20mm\" height=\"10mm\"/></page></dotra>");
    for (const char* renderer_switch : {"-d4", "-pbw"}) {
        std::filesystem::remove("out.ps");
        auto r = run_dotra({"-i", "page.xml", renderer_switch, "-q"});
        ASSERT_EQ(r.code, 0) << renderer_switch << r.err;
        const std::string ps = read_file("out.ps");
        EXPECT_NE(ps.find("%%EOF"), std::string::npos) << renderer_switch;
        std::vector<std::string> left;
        for (const auto& entry : std::filesystem::directory_iterator("."))
            left.push_back(entry.path().filename().string());
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, (std::vector<std::string>{"in.xml", "out.ps", "page.xml"})) << renderer_switch;
    }
}

TEST_F(DotraMainTest, UnknownPrologIsFileNotFound) {
    auto r = run_dotra({"-i", "in.xml", "-pfoo"});
    EXPECT_EQ(r.code, -4);
    EXPECT_NE(r.err.find("ERROR: Could not open \"data/prolog/foo.inc\"\n"), std::string::npos);
}

TEST_F(DotraMainTest, OutputToStandardOutput) {
    auto r = run_dotra({"-i", "in.xml", "-o", "stdout"});
    EXPECT_EQ(r.code, 0);
    EXPECT_TRUE(starts_with(r.out, "%!PS-Adobe-3.0\n"));
    EXPECT_NE(r.out.find("%%EOF\n\n"), std::string::npos);
}

TEST_F(DotraMainTest, WriteFailureIsReported) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    EXPECT_EQ(run_dotra({"-i", "in.xml", "-o", "/dev/full"}).code, -5);
    EXPECT_TRUE(starts_with(engine_error_text(), "Error: output could not be written completely\n"));
}

TEST_F(DotraMainTest, PrinterWithoutPrintSystem) {
    EXPECT_EQ(run_dotra({"-i", "in.xml", "-0"}).code, -26);
    EXPECT_EQ(run_dotra({"-i", "in.xml", "-3"}).code, -26);
}

TEST_F(DotraMainTest, VerboseLinesAreIndentedByNesting) {
    write_file("v.xml", "<dotra version=\"1.67\"><setbase x=\"1pt\"><setbase y=\"2pt\"/></setbase></dotra>");
    auto r = run_dotra({"-i", "v.xml", "-!"});
    ASSERT_EQ(r.code, 0);
    const char* expected =
        "<dotra>\n"
        "   - Dotra version=1.67 file version=1.67 document title = ''\n"
        "   <setbase>\n"
        "      - Setting new base to 1.000, 0.000\n"
        "      <setbase>\n"
        "         - Setting new base to 1.000, 2.000\n"
        "      </setbase>\n"
        "   </setbase>\n"
        "   - EOD of 0 pages. maxWidth = 0.00000 maxHeight = 0.00000\n"
        "</dotra>\n"
        "Post processing stage\n"
        "Done exiting\n";
    // The tool runner logs the Ghostscript probe too; that line is not the interpreter's.
    std::string lines, line;
    std::istringstream in(r.out);
    while (std::getline(in, line))
        if (line.find("Executing: ") == std::string::npos) lines += line + "\n";
    EXPECT_NE(lines.find(expected), std::string::npos) << r.out;
    EXPECT_TRUE(starts_with(r.out, "--- Verbose DOTRA debug output ---\n"));
}

int count_of(const std::string& text, const std::string& part) {
    int n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

TEST_F(DotraMainTest, BlackAndWhiteModeRunsTwice) {
    struct Case {
        const char* renderer_switch;
        int runs;
    };
    for (const Case c : {Case{"-pbw", 2}, Case{"-pb+", 1}, Case{"-d4", 2}}) {
        std::filesystem::remove("out.ps");
        auto r = run_dotra({"-i", "in.xml", c.renderer_switch, "-!"});
        EXPECT_EQ(r.code, 0) << c.renderer_switch << r.err;
        EXPECT_EQ(count_of(r.out, "--- Verbose DOTRA debug output ---\n"), c.runs) << c.renderer_switch;
        EXPECT_EQ(count_of(r.out, "Doing second pass\n"), c.runs - 1) << c.renderer_switch;
    }
    auto r = run_dotra({"-i", "in.xml", "-pbw"});
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(read_file("out.ps").find("%%EOF"), std::string::npos);
}

TEST_F(DotraMainTest, RunsAreIndependent) {
    write_file("t.xml", "<dotra version=\"1.67\"><table x=\"1\" y=\"1\" xgrid=\"1\"/></dotra>");
    EXPECT_EQ(run_dotra({"-i", "t.xml"}).code, -9);
    EXPECT_TRUE(starts_with(engine_error_text(), "Error on line 1, missing parameter ygrid in <table>.\n\n"));
    auto r = run_dotra({"-i", "in.xml", "-o", "second.ps"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "");                                              // verbose was not carried over
    EXPECT_TRUE(starts_with(engine_error_text(), "Error on line 1"));  // the error text survives
}

TEST_F(DotraMainTest, HostileFileNames) {
    const std::string name = "-a b;$(touch pwned)'\"`x`.xml";
    write_file(name, kMinimal);
    const std::string out = "-out put;$(touch pwned2)\".ps";
    auto r = run_dotra({"-i", name, "-o", out});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(starts_with(read_file(out), "%!PS-Adobe-3.0\n"));
    EXPECT_FALSE(std::filesystem::exists("pwned"));
    EXPECT_FALSE(std::filesystem::exists("pwned2"));
}

}  // namespace
}  // namespace dotra
