/*
 * Checks how ParseFile turns a pattern-space description into template values, a continuous window
 * and lists of pidget groups, and which files it refuses. Most tests write inline XML into a
 * private directory, parse it and then inspect the resulting space. A result of 1 means that the
 * file was parsed, not that a window was found or that no error was logged; a refused file gives
 * -1 and an error line. The last test reads a sample from the source tree, so it also ties that
 * file to the expected numbers.
 */
#include <gtest/gtest.h>

#include "FrontTestSupport.h"
#include "front/PatternSpace.h"

namespace talvo {
namespace {

using test::LogCapture;
using test::TempDir;

class PatternSpaceFile : public testing::Test {
  protected:
    // Writes to the same file name on each call, which suits a single parse per test.
    int Read(const std::string& xml) { return space.ParseFile(dir.write("space.xml", xml)); }
    TempDir dir;
    PatternSpace space;
};

TEST_F(PatternSpaceFile, ReadsTheWindowWithoutRegardToCase) {
    LogCapture log;
    // Mixes the case of element and attribute names, names a DTD that does not exist and adds an
    // unknown segment element; none of this may stop the parse.
    ASSERT_EQ(Read(R"(<?xml version="1.0"?>
<!DOCTYPE pad SYSTEM "does-not-exist.dtd">
<PAD><!-- comment --><SpaceDefinition><segment/>
  <PageTemplate NAME="A4" Id="12" WIDTH="2480" height="3508">
    <ContinuousWindow TOP="100" left="200" Width="3000" HEIGHT="4000"/>
  </PageTemplate>
</SpaceDefinition></PAD>)"),
              1);
    const LayoutObject& w = space.ContinuousWindow();
    EXPECT_EQ(w.patternTop, 100);
    EXPECT_EQ(w.patternLeft, 200);
    // The window size is kept apart from the template's 2480 by 3508.
    EXPECT_EQ(space.WindowWidth(), 3000);
    EXPECT_EQ(space.WindowHeight(), 4000);
    // The window is the origin of the layout: its layout position is 0,0 whatever its pattern
    // position.
    EXPECT_EQ(w.layoutTop, 0);
    EXPECT_EQ(w.layoutLeft, 0);
    EXPECT_EQ(w.name, u"continuouswindow");
    EXPECT_EQ(space.TemplateId(), 12);
    EXPECT_EQ(space.TemplateName(), "A4");
    EXPECT_EQ(space.TemplateWidth(), 2480);
    EXPECT_EQ(space.TemplateHeight(), 3508);
    for (const char* line : {"Trace: Template Id=12", "Trace: Template name=A4", "Trace: Template width=2480",
                             "Trace: Template height=3508", "Trace: Continuous window top=100",
                             "Trace: Continuous window left=200", "Trace: Continuous window width=3000",
                             "Trace: Continuous window height=4000"})
        EXPECT_TRUE(log.Has(line)) << line;
    EXPECT_EQ(log.Matching("Information: Parsing file: ").size(), 1u);
}

TEST_F(PatternSpaceFile, SettingsTemplateIsSkippedWithEverythingInside) {
    // The Settings template comes last on purpose: if its content were read, the 9s would
    // overwrite the id 1 and the width 3 checked below.
    ASSERT_EQ(Read(R"(<pad><spacedefinition>
  <pagetemplate name="t" id="1"><continuouswindow top="1" left="2" width="3" height="4"/></pagetemplate>
  <pagetemplate name="Settings" id="9"><continuouswindow top="9" left="9" width="9" height="9"/></pagetemplate>
</spacedefinition></pad>)"),
              1);
    EXPECT_EQ(space.TemplateId(), 1);
    EXPECT_EQ(space.WindowWidth(), 3);
}

TEST_F(PatternSpaceFile, NumbersReadLikeAtoi) {
    ASSERT_EQ(Read(R"(<pad><spacedefinition><pagetemplate name="t">
  <continuouswindow top="  +12abc" left="-7" width="x" height="99999999999"/>
</pagetemplate></spacedefinition></pad>)"),
              1);
    // Leading blanks and a plus sign are accepted and reading stops at the first character that is
    // no digit, so "  +12abc" gives 12.
    EXPECT_EQ(space.ContinuousWindow().patternTop, 12);
    EXPECT_EQ(space.ContinuousWindow().patternLeft, -7);
    // Text without any leading digits reads as 0, and a number too large for an int stops at the
    // largest one, 2147483647.
    EXPECT_EQ(space.WindowWidth(), 0);
    EXPECT_EQ(space.WindowHeight(), 2147483647);
}

TEST_F(PatternSpaceFile, PidgetGroupsAreClassifiedAgainstTheWindowReadSoFar) {
    LogCapture log;
    // The window ends at top 100 + 4000 = 4100 and left 200 + 3000 = 3200. A group starting
    // exactly there is still continuous, one at left 3201 is available. Only the start counts:
    // "edge" is 9999 wide and high. A start before the window, as with "icr-inside" at 0,0, is
    // continuous too.
    ASSERT_EQ(Read(R"(<pad><spacedefinition><pagetemplate name="t">
  <continuouswindow top="100" left="200" width="3000" height="4000"/>
  <pidgetgroup name="edge" top="4100" left="3200" width="9999" height="9999"/>
  <pidgetgroup name="right" top="100" left="3201" width="10" height="10">
    <pidget name="p1" id="0x10" top="1" left="2" width="3" height="4"/>
    <wrapper><pidget name="p2" id="0x11" top="5" left="6" width="7" height="8"/></wrapper>
    <PIDGET name="ignored" id="0x12"/>
  </pidgetgroup>
  <pidgetgroup name="right" top="100" left="5000" width="10" height="10"/>
  <pidgetgroup name="icr" top="100" left="5000" width="10" height="10"><pidget name="i" id="0x3A"/></pidgetgroup>
  <pidgetgroup name="icr-inside" top="0" left="0" width="10" height="10"><pidget name="i" id="0x03"/></pidgetgroup>
  <pidgetgroup/>
</pagetemplate></spacedefinition></pad>)"),
              1);
    ASSERT_EQ(space.ContinuousGroups().size(), 2u);
    EXPECT_EQ(space.ContinuousGroups()[0]->name, u"edge");
    EXPECT_EQ(space.ContinuousGroups()[1]->name, u"icr-inside");
    // Only the two "right" groups remain. The "icr" group beyond the window is skipped, and the
    // group without attributes appears in neither list.
    ASSERT_EQ(space.AvailableGroups().size(), 2u);
    const TemplatePidgetGroup& first = *space.AvailableGroups()[0];
    EXPECT_EQ(first.iteration, 0);
    // A repeated group name gets the next iteration number, which tells the two "right" groups
    // apart.
    EXPECT_EQ(space.AvailableGroups()[1]->iteration, 1);
    // Pidgets are found at any depth, so p2 inside the wrapper counts. The upper-case PIDGET does
    // not, unlike the template and window elements, whose case is ignored.
    ASSERT_EQ(first.pidgets.size(), 2u);
    EXPECT_EQ(first.pidgets[1].id, "0x11");
    EXPECT_EQ(first.pidgets[1].patternTop, 5);
    EXPECT_EQ(first.pidgets[1].height, 8);
    EXPECT_TRUE(
        log.Has("Information: Found continuous pidgetgroup 'edge'. Not adding it to available pidgets"));
    EXPECT_TRUE(log.Has("Trace: ICR pidgets not supported. Skipping it."));
    EXPECT_TRUE(log.Has("Trace: Creating pidgetgroup \"right\". Layout=0,0 Pattern=100,3201  (10,10)"));
    // The four numbers are top, left, width and height, in that order.
    EXPECT_TRUE(log.Has("Trace: Creating pidget \"p1\"(0x10) (1,2,3,4)"));
}

TEST_F(PatternSpaceFile, TemplateAsDocumentElementIsReadWithAnError) {
    LogCapture log;
    // The values are read and the result is 1, but an error is logged as well, so a caller looking
    // at the result alone would miss it.
    ASSERT_EQ(
        Read(
            R"(<pagetemplate name="t"><continuouswindow top="1" left="2" width="3" height="4"/></pagetemplate>)"),
        1);
    EXPECT_EQ(space.WindowHeight(), 4);
    EXPECT_TRUE(
        log.Has("Error: Can not handle templates. Generation of pattern and background images will fail."));
}

TEST_F(PatternSpaceFile, UnknownDocumentElementGivesAnEmptySpace) {
    ASSERT_EQ(Read("<other><continuouswindow top=\"1\" left=\"2\" width=\"3\" height=\"4\"/></other>"), 1);
    // The window inside the unknown element is not picked up and its width stays 0, although the
    // parse succeeds.
    EXPECT_EQ(space.WindowWidth(), 0);
}

TEST_F(PatternSpaceFile, PathWithNonAsciiCharacters) {
    std::filesystem::create_directory(dir.path() / "Gr\u00FC\u00DFe");
    const std::string path = (dir.path() / "Gr\u00FC\u00DFe" / "space.xml").string();
    // The temporary stream is closed at the end of this statement, so the content is on disk
    // before the file is parsed.
    std::ofstream(path) << test::window_xml(1, 2, 3, 4);
    EXPECT_EQ(space.ParseFile(path), 1);
    EXPECT_EQ(space.WindowHeight(), 4);
}

TEST_F(PatternSpaceFile, MissingFile) {
    LogCapture log;
    const std::string path = (dir.path() / "absent.xml").string();
    EXPECT_EQ(space.ParseFile(path), -1);
    EXPECT_TRUE(log.Has("Error: Could not open file '" + path + "' for reading."));
    EXPECT_EQ(space.ParseFile(dir.path().string()), -1);  // a directory is no file either
}

TEST_F(PatternSpaceFile, MalformedFiles) {
    // In turn: no content, a wrong end tag, no markup at all and an undeclared entity. Each must
    // log exactly one parse error.
    for (const char* xml : {"", "<pad><spacedefinition></pad>", "not xml at all", "<pad>&undefined;</pad>"}) {
        SCOPED_TRACE(xml);
        LogCapture log;
        // A new space for each case keeps one file's outcome from affecting the next.
        PatternSpace fresh;
        EXPECT_EQ(fresh.ParseFile(dir.write("bad.xml", xml)), -1);
        EXPECT_EQ(log.Matching("Error: An error occurred during XML parsing").size(), 1u);
    }
}

// Nested entities that would expand to billions of characters, referenced from content, from an
// attribute value and from inside another entity's value.
std::string laughs(const std::string& use) {
    std::string xml = "<?xml version=\"1.0\"?>\n<!DOCTYPE pad [\n <!ENTITY l0 \"lol\">\n";
    // Each level refers ten times to the one below, so l9 stands for 10^9 copies of "lol", about
    // three billion characters, while the file itself stays small.
    for (int i = 1; i <= 9; ++i)
        xml += " <!ENTITY l" + std::to_string(i) + " \"" + [&] {
            std::string ten;
            for (int k = 0; k < 10; ++k) ten += "&l" + std::to_string(i - 1) + ";";
            return ten;
        }() + "\">\n";
    return xml + " <!ENTITY top \"&l9;\">\n]>\n" + use + "\n";
}

TEST_F(PatternSpaceFile, NestedEntityExpansionIsRefused) {
    const std::string cases[] = {
        laughs("<pad>&l9;</pad>"),
        laughs("<pad><spacedefinition><pagetemplate name=\"&l9;\"/></spacedefinition></pad>"),
        laughs("<pad>&top;</pad>"),
        laughs("<pad>&l4;</pad>"),  // ten thousand: few enough for the parser's default limit
    };
    for (const std::string& xml : cases) {
        // The last bracket closes the entity declarations, so the trace shows just the element
        // that uses them.
        SCOPED_TRACE(xml.substr(xml.rfind(']')));
        LogCapture log;
        PatternSpace fresh;
        EXPECT_EQ(fresh.ParseFile(dir.write("laughs.xml", xml)), -1);
        const auto errors = log.Matching("Error: An error occurred during XML parsing");
        ASSERT_EQ(errors.size(), 1u);
        // Matches both "entity" and "entities", so the check does not hang on the parser's exact
        // wording.
        EXPECT_NE(errors[0].find("entit"), std::string::npos) << errors[0];
    }
}

TEST_F(PatternSpaceFile, CharacterReferencesAndAFewEntitiesStillRead) {
    // The refusal of nested entities must not reach ordinary ones: w is declared once and used
    // twice, and the character references need no declaration.
    const std::string xml =
        "<!DOCTYPE pad [<!ENTITY w \"3000\">]><pad><spacedefinition>"
        "<pagetemplate name=\"A&amp;B &#x263A; &lt;&gt;&quot;&apos;\" id=\"&#55;\">"
        "<continuouswindow top=\"1\" left=\"2\" width=\"&w;\" height=\"&w;\"/>"
        "</pagetemplate></spacedefinition></pad>";
    ASSERT_EQ(Read(xml), 1);
    EXPECT_EQ(space.TemplateName(), "A&B \xE2\x98\xBA <>\"'");
    // Character 55 is the digit 7, so the reference is resolved before the number is read.
    EXPECT_EQ(space.TemplateId(), 7);
    EXPECT_EQ(space.WindowWidth(), 3000);
    EXPECT_EQ(space.WindowHeight(), 3000);
}

TEST(PatternSpaceSample, ShippedA4DescriptionMatchesTheA4Template) {
    PatternSpace space;
    // The directory is a string literal set by the build and joined to the path at compile time. A
    // change to the sample file has to be matched by the numbers below.
    ASSERT_EQ(space.ParseFile(TALVO_SOURCE_DIR "/examples/patternspace/a4.xml"), 1);
    EXPECT_EQ(space.TemplateName(), "A4");
    EXPECT_EQ(space.WindowWidth(), 700);
    EXPECT_EQ(space.WindowHeight(), 665);
    EXPECT_TRUE(space.ContinuousGroups().empty());
    ASSERT_EQ(space.AvailableGroups().size(), 2u);
    EXPECT_EQ(space.AvailableGroups()[0]->pidgets.size(), 6u);
    EXPECT_EQ(space.AvailableGroups()[1]->pidgets.size(), 5u);
}

}  // namespace
}  // namespace talvo
