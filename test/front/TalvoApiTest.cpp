/*
 * Drives the document API from creating a document to generating its pattern file, with a fake
 * engine in place of the real one. Generation writes the document to a temporary XML file and
 * calls the engine, and fake_engine records the arguments, environment and input in g_call and
 * returns the result a test stored there. The environment variables, the engine entry, g_call and
 * the coordinate settings are shared by the whole process, so the fixture sets them up again for
 * each test.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "FrontTestSupport.h"
#include "front/DocPage.h"
#include "front/EngineRun.h"
#include "front/PatternSpace.h"
#include "front/SwitchString.h"
#include "front/TalvoApi.h"
#include "front/TalvoDoc.h"
#include "lib/dotra.h"
#include "util/RegistryCursor.h"
#include "util/TalvoException.h"

namespace talvo {
namespace {

using test::LogCapture;
using test::TempDir;

// What the fake engine saw.
struct EngineCall {
    // Holds the switches from element 0 on; there is no program name in front.
    std::vector<std::string> args;
    std::vector<std::string> env;
    std::string input;  // the input file's content at the time of the call
    int result = 0;
};
// Global because the engine entry is a plain function pointer and cannot carry any state of its
// own.
EngineCall g_call;

int fake_engine(int argc, char** argv, char** envp) {
    g_call.args.assign(argv, argv + argc);
    g_call.env.clear();
    // The environment has no count; a null pointer ends it.
    for (char** e = envp; *e; ++e) g_call.env.push_back(*e);
    // The path follows "-i" directly. The file has to be read during the call, because the API
    // normally removes it once the engine returns.
    if (!g_call.args.empty() && g_call.args[0].rfind("-i", 0) == 0) {
        std::ifstream in(g_call.args[0].substr(2));
        g_call.input.assign(std::istreambuf_iterator<char>(in), {});
    }
    return g_call.result;
}

// Private hives, a private TEMP and the fake engine for every test.
class Api : public testing::Test {
  protected:
    void SetUp() override {
        // Both hives point into the test's own directory, so settings stored on the machine cannot
        // influence a run and none are changed.
        setenv("TALVO_USER_HIVE", (dir.path() / "user.reg").c_str(), 1);
        setenv("TALVO_MACHINE_HIVE", (dir.path() / "machine.reg").c_str(), 1);
        setenv("TEMP", (dir.path() / "tmp").c_str(), 1);
        std::filesystem::create_directory(dir.path() / "tmp");
        setenv("DOTRAHOME", "/opt/dotra", 1);
        previous = set_engine_entry(&fake_engine);
        g_call = EngineCall();
        // Origin and unit are global too. A test that switches to 2 would otherwise pass its
        // choice on to the next one.
        SetCoordinateOrigin(1);
        SetLengthUnit(1);
        doc = TalvoDoc_Create();
        // The window starts at top 100, left 200 and is 2000 wide and 1000 high; the expected
        // pattern positions in the tests follow from these numbers.
        space = PatternSpace_Load(dir.write("space.xml", test::window_xml(100, 200, 2000, 1000)).c_str());
        ASSERT_NE(space, nullptr);
        ASSERT_EQ(TalvoDoc_SetPatternSpace(doc, space), 1);
    }
    void TearDown() override {
        // The document goes first, as it was given the pattern space that is deleted next.
        TalvoDoc_Delete(doc);
        PatternSpace_Delete(space);
        set_engine_entry(previous);
        for (const char* name : {"TALVO_USER_HIVE", "TALVO_MACHINE_HIVE", "TEMP", "DOTRAHOME"})
            unsetenv(name);
    }
    // Settings are read again for each run, so a value stored between two runs applies to the
    // second. TALVO_USER_HIVE must already be set, or the number would not land in the private
    // hive.
    void SetUserNumber(const std::string& name, uint32_t value) {
        RegistryCursor cursor("HKEY_CURRENT_USER/Software");
        cursor.descend("Talvo/KTS/SheetMaker");
        cursor.writeNumber(name, value);
    }
    std::vector<std::string> TempFiles() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir.path() / "tmp"))
            names.push_back(e.path().filename().string());
        return names;
    }

    TempDir dir;
    EngineEntry previous = nullptr;
    TalvoDoc* doc = nullptr;
    PatternSpace* space = nullptr;
};

TEST_F(Api, MissingHandlesAndStringsAreRefusedWithTheirMessages) {
    LogCapture log;
    DocPage* page = TalvoDoc_AddPage(doc, "1.2.3.4", nullptr, 100, 100);
    ASSERT_NE(page, nullptr);
    struct Case {
        int result;
        const char* message;
    };
    // The calls run while this table is built, so all their log lines are there before the loops
    // start. Functions returning a pointer are mapped to -1 for null. A null message means that
    // only the failure is checked, not its wording.
    const Case cases[] = {
        {TalvoDoc_SetApplicationInfo(nullptr, "n", u"v"), "TalvoDoc is not set."},
        {TalvoDoc_SetPatternSpace(doc, nullptr), nullptr},
        {TalvoDoc_SetDotraSwitches(doc, nullptr), "TalvoDoc or dotraSwitches is not set."},
        {PatternSpace_GetWindowWidth(nullptr), nullptr},
        {TalvoDoc_AddPage(doc, nullptr, "n", 1, 1) ? 1 : -1, "TalvoDoc or pageAddress is not set."},
        {TalvoDoc_AddPage(nullptr, "1.2.3.5", "n", 1, 1) ? 1 : -1, "TalvoDoc or pageAddress is not set."},
        {Page_SetApplicationInfo(nullptr, "n", u"v"), "Page is not set."},
        {Page_AddText(nullptr, 0, 0, 0, "t", "8", "Helvetica"), "Page is not set."},
        {Page_AddText(page, 0, 0, 0, nullptr, "8", "Helvetica"), nullptr},
        {Page_SetPaperPrintCode(page, nullptr), "Page or paper print code is not set."},
        {Page_AddImage(page, nullptr, 0, 0, 0, 0, 0), "Page or imagefile is not set."},
        {Page_AddImage(page, "", 0, 0, 0, 0, 0), "Page or imagefile is not set."},
        {Page_SetPaperLayoutFile(nullptr, "b.eps"), "Page or paperlayoutfile is not set."},
        {Page_AddDrawingArea(page, nullptr, 0, 0, 1, 1) ? 1 : -1, "Page or name is not set."},
        {Page_AddClearPattern(nullptr, 0, 0, 1, 1), "Page is not set."},
        {TalvoDoc_GeneratePatternFile(doc, nullptr), "TalvoDoc or outputFile is not set."},
        {TalvoDoc_GeneratePatternFile(doc, ""), "TalvoDoc or outputFile is not set."},
        {TalvoDoc_GeneratePatternFile(nullptr, "out.ps"), "TalvoDoc or outputFile is not set."},
    };
    for (const Case& c : cases) EXPECT_EQ(c.result, -1) << (c.message ? c.message : "");
    for (const Case& c : cases) {
        if (!c.message) continue;
        EXPECT_TRUE(log.Has(std::string("Error: ") + c.message)) << c.message;
    }
    // One error per row: this also covers the rows without a message and shows that no call logs
    // twice.
    EXPECT_EQ(log.Matching("Error: ").size(), std::size(cases));
    EXPECT_TRUE(g_call.args.empty()) << "the engine ran";
    EXPECT_EQ(page->Texts().size(), 0u);
    EXPECT_EQ(page->Images().size(), 0u);
}

TEST_F(Api, PageTakesItsPatternOriginFromTheWindowAndItsNameFromTheAddress) {
    LogCapture log;
    // In this unit 600 by 300 becomes 2000 by 1000 dots, a factor of 10/3, which fills the window
    // exactly.
    SetLengthUnit(2);
    DocPage* page = TalvoDoc_AddPage(doc, "1.2.3.4", nullptr, 600, 300);
    ASSERT_NE(page, nullptr);
    // Without a name the page is called by its address.
    EXPECT_EQ(page->name, u"1.2.3.4");
    EXPECT_EQ(page->width, 2000);
    EXPECT_EQ(page->height, 1000);
    EXPECT_EQ(page->patternTop, 100);
    EXPECT_EQ(page->patternLeft, 200);
    EXPECT_TRUE(log.Has("Information: Creating page \"1.2.3.4\". Layout=0,0 Pattern=100,200  (2000,1000)"));
    DocPage* copied = TalvoDoc_AddPage(doc, "1.2.3.5", "copied", 600, 300);
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->name, u"copied");
    // 600.2 * 10 / 3 is about 2000.67 dots, more than the 2000 the window offers.
    EXPECT_EQ(TalvoDoc_AddPage(doc, "1.2.3.6", nullptr, 600.2f, 300), nullptr) << "one dot too wide";
}

TEST_F(Api, MalformedAndOverflowingAddressesThrowAndLeaveTheDocumentAlone) {
    // A missing component and a component that is too large raise different exceptions. Neither
    // comes back as null, so a direct caller has to catch them.
    EXPECT_THROW(TalvoDoc_AddPage(doc, "1.2.3", nullptr, 10, 10), InvalidPageAddressException);
    EXPECT_THROW(TalvoDoc_AddPage(doc, "1.2.3.4096", nullptr, 10, 10), TalvoException);
    EXPECT_TRUE(doc->Pages().empty());
}

TEST_F(Api, NoPatternSpaceRefusesThePage) {
    LogCapture log;
    // Needs its own document, since the fixture's already has a pattern space, and must delete it
    // itself.
    TalvoDoc* bare = TalvoDoc_Create();
    EXPECT_EQ(TalvoDoc_AddPage(bare, "1.2.3.4", nullptr, 10, 10), nullptr);
    EXPECT_EQ(log.Matching("Warning: ").size(), 1u);
    EXPECT_TRUE(log.Has("Trace: LOG NOT STARTED"));
    TalvoDoc_Delete(bare);
}

TEST_F(Api, ItemsAreConvertedWithTheOriginFlip) {
    DocPage* page = TalvoDoc_AddPage(doc, "1.2.3.4", nullptr, 2000, 1000);
    ASSERT_NE(page, nullptr);
    // Bottom-left origin, dots: a top of 700 is 300 dots below the top of the page.
    DrawingArea* area = Page_AddDrawingArea(page, "a", 700, 10, 200, 100);
    ASSERT_NE(area, nullptr);
    // The page is 1000 high, so 1000 - 700 = 300 from the top. The pattern position adds the
    // window's start: 100 + 300 = 400 and 200 + 10 = 210.
    EXPECT_EQ(area->layoutTop, 300);
    EXPECT_EQ(area->layoutLeft, 10);
    EXPECT_EQ(area->patternTop, 400);
    EXPECT_EQ(area->patternLeft, 210);
    EXPECT_EQ(Page_AddDrawingArea(page, "again", 700, 10, 200, 100), nullptr);
    EXPECT_EQ(page->DrawingAreas().size(), 1u);
    EXPECT_EQ(Page_AddText(page, 700, 15, 90, "label", "8", "Helvetica"), 1);
    // Texts, images and clear patterns are stored as distances from the bottom, unlike drawing
    // areas. With the bottom-left origin their values therefore stay as given.
    EXPECT_EQ(page->Texts()[0].y, 700);
    EXPECT_EQ(page->Texts()[0].x, 15);
    EXPECT_EQ(page->Texts()[0].fontEncoding, "Unicode");
    EXPECT_EQ(Page_AddClearPattern(page, 650, 20, 30, 40), 1);
    EXPECT_EQ(page->ClearPatterns()[0].y, 650);
    EXPECT_EQ(Page_AddImage(page, "logo.eps", 900, 5, 60, 90, 0), 1);
    EXPECT_EQ(page->Images()[0].y, 900);
    EXPECT_EQ(page->Images()[0].width, 60);

    // With the top-left origin the roles are reversed: the drawing area keeps its 700, while the
    // text is flipped to 1000 - 700 = 300.
    SetCoordinateOrigin(2);
    DrawingArea* topLeft = Page_AddDrawingArea(page, "b", 700, 500, 100, 100);
    ASSERT_NE(topLeft, nullptr);
    EXPECT_EQ(topLeft->layoutTop, 700);
    EXPECT_EQ(Page_AddText(page, 700, 15, 90, "label", "8", "Helvetica"), 2);
    EXPECT_EQ(page->Texts()[1].y, 300);
}

TEST_F(Api, SwitchesAndApplicationInfo) {
    EXPECT_EQ(TalvoDoc_SetApplicationInfo(doc, "doclevel", u"one"), 1);
    EXPECT_EQ(TalvoDoc_SetApplicationInfo(doc, "doclevel", u"two"), -1);
    EXPECT_EQ(doc->Info().Entries().at("doclevel"), u"one");
    EXPECT_EQ(TalvoDoc_SetDotraSwitches(doc, "-f \"-tC:\\my pics\""), 1);
    // The string is split before it is stored; the quotes are gone and the blank in the path
    // survives.
    EXPECT_EQ(doc->Switches(), (std::vector<std::string>{"-f", "-tC:\\my pics"}));
}

TEST_F(Api, GenerationRunsTheEngineOnAnExclusiveTemporaryFile) {
    LogCapture log;
    ASSERT_NE(TalvoDoc_AddPage(doc, "1.2.3.4", nullptr, 100, 100), nullptr);
    TalvoDoc_SetDotraSwitches(doc, "-f -d2");
    g_call.result = 0;
    EXPECT_EQ(TalvoDoc_GeneratePatternFile(doc, "/out/doc.ps"), 0);
    // Input, output and the console level come first, then the two switches of the document in the
    // order given.
    ASSERT_EQ(g_call.args.size(), 5u);
    const std::string tmp = (dir.path() / "tmp").string() + "/dotra_";
    // The digits in the name depend on the time, so only its beginning and its extension are
    // compared.
    EXPECT_EQ(g_call.args[0].rfind("-i" + tmp, 0), 0u) << g_call.args[0];
    EXPECT_EQ(g_call.args[0].substr(g_call.args[0].size() - 4), ".xml");
    EXPECT_EQ(g_call.args[1], "-o/out/doc.ps");
    EXPECT_EQ(g_call.args[2], "-q");
    EXPECT_EQ(g_call.args[3], "-f");
    EXPECT_EQ(g_call.args[4], "-d2");
    // The engine gets this one variable and not the environment of the process.
    EXPECT_EQ(g_call.env, (std::vector<std::string>{"DOTRAHOME=/opt/dotra"}));
    // Read from the copy taken during the call, as the file itself no longer exists.
    EXPECT_NE(g_call.input.find("pageaddr=\"1.2.3.4\""), std::string::npos);
    EXPECT_TRUE(doc->Switches().empty()) << "switches apply to one run";
    EXPECT_TRUE(TempFiles().empty()) << "input removed";
    EXPECT_TRUE(log.Has("Information: Calling dotra with switches:\n" + g_call.args[0] +
                        "\n-o/out/doc.ps\n-q\n-f\n-d2"));
    EXPECT_TRUE(log.Has("Information: DOTRAHOME=/opt/dotra"));
    EXPECT_TRUE(log.Has("Information: Dotra returned 0"));
    EXPECT_EQ(log.Matching("Trace: Removing tempfile \"").size(), 1u);

    // The next run has no document switches, and the engine's failure comes back unchanged.
    g_call.result = -6;
    unsetenv("DOTRAHOME");
    EXPECT_EQ(TalvoDoc_GeneratePatternFile(doc, "/out/doc.ps"), -6);
    // Down from five: the two document switches were used up by the first run.
    EXPECT_EQ(g_call.args.size(), 3u);
    // Without DOTRAHOME: the data installed with the library, if any.
    EXPECT_EQ(g_call.env, (std::vector<std::string>{"DOTRAHOME=" + installed_engine_home()}));
}

TEST_F(Api, AFailedRunLogsTheEnginesErrorDetail) {
    ASSERT_NE(TalvoDoc_AddPage(doc, "1.2.3.4", nullptr, 100, 100), nullptr);
    LogCapture log;
    // A stand-in engine: only the code is known.
    g_call.result = -6;
    EXPECT_EQ(TalvoDoc_GeneratePatternFile(doc, (dir.path() / "out.ps").c_str()), -6);
    EXPECT_TRUE(log.Has("Error: Dotra failed with error 6: XML parse error"));
    // The fake engine reports no detail of its own, so the line with the code is the only error.
    EXPECT_EQ(log.Matching("Error: ").size(), 1u);
    // The engine itself, with an installation directory that has no template dictionary.
    set_engine_entry(&dotra::dotra_main);
    setenv("DOTRAHOME", dir.path().c_str(), 1);
    EXPECT_EQ(TalvoDoc_GeneratePatternFile(doc, (dir.path() / "out.ps").c_str()), -11);
    EXPECT_TRUE(log.Has("Error: Dotra failed with error 11: Template XML file not found"));
    // The first "Error: " is the level added by LogCapture, the second belongs to the engine's own
    // message, which is passed on to the log.
    const auto detail = log.Matching("Error: Error: could not open \"" + dir.path().string());
    EXPECT_EQ(detail.size(), 1u);
}

TEST_F(Api, ConsoleLogLevelAndKeepTempFilesComeFromTheSettings) {
    SetUserNumber("ConsoleLogLevel", 1);
    SetUserNumber("KeepTempFiles", 1);
    LogCapture log;
    EXPECT_EQ(TalvoDoc_GeneratePatternFile(doc, "out.ps"), 0);
    ASSERT_EQ(g_call.args.size(), 3u);
    // Console level 1 puts "-!" where the default "-q" would be.
    EXPECT_EQ(g_call.args[2], "-!");
    // With KeepTempFiles set, the input file is left in place after the run.
    EXPECT_EQ(TempFiles().size(), 1u);
    EXPECT_TRUE(log.Matching("Removing tempfile").empty());
    // Stored as unsigned, -3 becomes 4294967293, a very high level, and the engine is called with
    // "-q" again.
    SetUserNumber("ConsoleLogLevel", static_cast<uint32_t>(-3));
    EXPECT_EQ(TalvoDoc_GeneratePatternFile(doc, "out.ps"), 0);
    EXPECT_EQ(g_call.args[2], "-q") << "negative levels compare as unsigned";
}

TEST_F(Api, TemporaryNamesThatAreTakenAreSkipped) {
    // Occupy every name of this second: the run waits for the next one and gets a fresh file.
    const std::string tmp = (dir.path() / "tmp").string() + "/";
    const auto now = std::time(nullptr);
    // Ten files are enough, since a name depends on the second and one digit from 0 to 9. Should
    // the clock move on before the call below, its names are free and the checks still hold.
    for (uint32_t k = 0; k < 10; ++k) std::ofstream(temp_input_name(tmp, now, k)) << "taken";
    const std::string path = create_temp_input_file();
    ASSERT_FALSE(path.empty());
    // The occupied files contain "taken", so an empty file proves that a new one was created and
    // none of them reused.
    EXPECT_EQ(std::filesystem::file_size(path), 0u);
    EXPECT_EQ(path.rfind(tmp + "dotra_", 0), 0u);
}

TEST_F(Api, UnwritableTemporaryDirectoryFailsTheRun) {
    LogCapture log;
    // This directory is never created, so no input file can be opened in it. The run has to stop
    // there with a single error, before the engine is called.
    setenv("TEMP", (dir.path() / "missing").c_str(), 1);
    EXPECT_LT(TalvoDoc_GeneratePatternFile(doc, "out.ps"), 0);
    EXPECT_TRUE(g_call.args.empty());
    EXPECT_EQ(log.Matching("Error: Could not create temporary file").size(), 1u);
}

}  // namespace
}  // namespace talvo
