/*
 * Feeds small XML files to the template reader and checks what ends up in the dictionary, the
 * messages and the error code. Each test writes its files into a temporary directory; read() wraps
 * a body in the surrounding document, reads it as dotra.xml and returns code, output and error
 * text. Most faulty elements are skipped with a message and reading goes on, while bad includes,
 * XML errors and bad alias pages stop it with a code. Order in the input matters throughout,
 * because names are resolved against what has been read so far.
 */
#include <gtest/gtest.h>

#include <string>

#include "TemplateTestSupport.h"
#include "pattern/TemplateReader.h"

namespace dotra {
namespace {

using test::read_capturing;
using test::templates_xml;

// Directory and dictionary are new for each test. Tests that need several independent reads create
// further dictionaries of their own, since entries stay in a dictionary from one read to the next.
class TemplateReaderTest : public ::testing::Test {
  protected:
    test::ReadResult read(const std::string& body) {
        return read_capturing(dictionary, dir.write("dotra.xml", templates_xml(body)));
    }
    test::TempDir dir;
    TemplateDictionary dictionary;
};

TEST_F(TemplateReaderTest, PageTemplateWithWindowGroupsAndPidgets) {
    const auto r = read(R"(
  <pagetemplate id="7" name="A4" width="700" height="990" pages="2">
    <continuouswindow left="3" top="4" width="600" heiht="800"/>
    <pidgetgroup name="toolbar" left="0" top="900" width="700" height="60">
      <pidget name="ButtonSend" id="0x101" left="10" top="905" width="100" height="50"/>
      <pidget name="ButtonHelp" id="0xBEEF" left="120" top="905" width="100" height="50"/>
    </pidgetgroup>
  </pagetemplate>
  <pidgetgroup name="after" left="1" top="1" width="1" height="1"/>
)");
    // The faulty group at the end produces only a warning, so the result code is still 0.
    EXPECT_EQ(r.code, 0);
    const PageTemplate& t = dictionary.template_record(7);
    EXPECT_TRUE(t.defined);
    EXPECT_EQ(t.name, "A4");
    EXPECT_EQ(t.width, 700);
    EXPECT_EQ(t.height, 990);
    EXPECT_EQ(t.pages, 2);
    EXPECT_EQ(t.window_left, 3);
    EXPECT_EQ(t.window_top, 4);
    EXPECT_EQ(t.window_width, 600);
    // The value comes from the attribute spelled heiht in the input; that spelling is part of the
    // format the reader accepts.
    EXPECT_EQ(t.window_height, 800);
    ASSERT_EQ(t.groups.size(), 1u);
    const PidgetGroup& g = t.groups[0];
    EXPECT_EQ(g.name, "toolbar");
    EXPECT_EQ(g.top, 900);
    EXPECT_EQ(g.height, 60);
    ASSERT_EQ(g.pidgets.size(), 2u);
    EXPECT_EQ(g.pidgets[0].name, "ButtonSend");
    // Pidget ids are read as hexadecimal text with a 0x prefix, in either letter case, as the
    // 0xBEEF below shows.
    EXPECT_EQ(g.pidgets[0].id, 0x101u);
    EXPECT_EQ(g.pidgets[1].id, 0xBEEFu);
    EXPECT_EQ(g.pidgets[1].left, 120);
    EXPECT_EQ(g.pidgets[1].width, 100);
    // After the template has ended there is no current template to add a group to.
    EXPECT_NE(r.err.find("Warning: pidgetgroup outside pagetemplate ignored on line 11 in \"" +
                         dir.file("dotra.xml")),
              std::string::npos)
        << r.err;
}

// 515 = 512 + 3, so the low nine bits give template 3. The warning about families goes to standard
// output, not to standard error, and the template is defined all the same.
TEST_F(TemplateReaderTest, TemplateFamilyKeepsTheLowNineBits) {
    const auto r = read(R"(<pagetemplate id="515" name="fam" width="10" height="10"/>)");
    EXPECT_EQ(r.code, 0);
    EXPECT_TRUE(dictionary.template_record(3).defined);
    EXPECT_EQ(dictionary.template_record(3).name, "fam");
    // Without a pages attribute, a template that was not defined before has one page.
    EXPECT_EQ(dictionary.template_record(3).pages, 1);
    EXPECT_EQ(
        r.out,
        "Warning: You are using template families. This might not give correct results. Try to run DOTRA "
        "with family zero always\n");
}

// 300 fits into nine bits and is therefore not reduced to a smaller number; it is refused because
// the table ends at 255. As the refused template does not become the current one, its window has
// no home either and gives a second warning.
TEST_F(TemplateReaderTest, TemplateNumbersAbove255AreIgnored) {
    const auto r = read(R"(<pagetemplate id="300" name="big" width="10" height="10">
  <continuouswindow left="1" top="1" width="1" heiht="1"/></pagetemplate>)");
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.err.find("Template number 300 outside 0..255, pagetemplate ignored on line 3"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("continuouswindow outside pagetemplate ignored on line 4"), std::string::npos)
        << r.err;
    // Goes through the whole table to make sure the number was not folded onto some other record.
    for (int i = 0; i < kTemplateCount; ++i) EXPECT_FALSE(dictionary.template_record(i).defined);
}

// A second definition with the same number reuses the record: name and size are replaced and the
// groups emptied, but pages keeps its 4 because the new element does not mention it.
TEST_F(TemplateReaderTest, RedefinitionKeepsPagesUnlessGivenAndEmptiesGroups) {
    const auto r = read(R"(
  <pagetemplate id="1" name="a" width="10" height="20" pages="4"><pidgetgroup name="g"/></pagetemplate>
  <pagetemplate id="1" name="b" width="30" height="40"/>)");
    EXPECT_EQ(r.code, 0);
    const PageTemplate& t = dictionary.template_record(1);
    EXPECT_EQ(t.name, "b");
    EXPECT_EQ(t.width, 30);
    EXPECT_EQ(t.pages, 4);
    EXPECT_TRUE(t.groups.empty());
}

// Names are cut to 127 characters without a message. Two names that differ only after that point
// therefore become equal, and a lookup could not tell them apart.
TEST_F(TemplateReaderTest, LongNamesAreCut) {
    const std::string name(200, 'n');
    const auto r =
        read("<pagetemplate id=\"2\" name=\"" + name + "\" width=\"1\" height=\"1\"><pidgetgroup name=\"" +
             name + "\"><pidget id=\"0x1\" name=\"" + name + "\"/></pidgetgroup></pagetemplate>");
    EXPECT_EQ(r.code, 0);
    const PageTemplate& t = dictionary.template_record(2);
    EXPECT_EQ(t.name, name.substr(0, 127));
    EXPECT_EQ(t.groups.at(0).name.size(), 127u);
    EXPECT_EQ(t.groups.at(0).pidgets.at(0).name.size(), 127u);
}

// Three ways for a pidget to be dropped: it stands directly in the template with no group around
// it, its id lacks the 0x prefix, or it has no id. The last two give the same message. The good
// pidget after them is still added, so one bad element does not spoil its group.
TEST_F(TemplateReaderTest, MalformedOrHomelessPidgetsAreNotAdded) {
    const auto r = read(R"(<pagetemplate id="0" name="t" width="1" height="1">
  <pidget name="homeless" id="0x1"/>
  <pidgetgroup name="g">
    <pidget name="decimal" id="12"/>
    <pidget name="noid"/>
    <pidget name="ok" id="0x12"/>
  </pidgetgroup></pagetemplate>)");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.err,
              "Error: Pidget defined outside pidgetgroup.\nError: Malformed Id.\nError: Malformed Id.\n");
    const auto& pidgets = dictionary.template_record(0).groups.at(0).pidgets;
    ASSERT_EQ(pidgets.size(), 1u);
    EXPECT_EQ(pidgets[0].name, "ok");
    EXPECT_EQ(pidgets[0].id, 0x12u);
}

// Anything inside a pages element is skipped without a message, even a pidget that would be
// accepted elsewhere. The enclosing group stays, but without pidgets.
TEST_F(TemplateReaderTest, PagesHideGroupsAndPidgetsSilently) {
    const auto r = read(R"(<pagetemplate id="0" name="t" width="1" height="1">
  <pidgetgroup name="kept"><pages><pidget name="hidden" id="0x1"/><pidgetgroup name="hidden"/></pages>
  </pidgetgroup></pagetemplate>)");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.err, "");
    const auto& groups = dictionary.template_record(0).groups;
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].name, "kept");
    EXPECT_TRUE(groups[0].pidgets.empty());
}

// Covers both ways to fill the segment table. A segment element names its template and one
// address. A pp30 property instead selects a row by its last two digits, and the items after it
// fill that row from its first segment: pp3002 starts at 2 * 48 = 96, so the items go to 96, 97
// and 98.
TEST_F(TemplateReaderTest, SegmentsByNameAndByRows) {
    const auto r = read(R"(
  <pagetemplate id="7" name="seven" width="1" height="1" pages="1"/>
  <pagetemplate id="8" name="eight" width="1" height="1"/>
  <segment template="seven" address="5" pages="3"/>
  <segment template="nobody" address="6"/>
  <property key="pp3002"/><item payload="7"/><item payload="8"/><item/>
  <property key="other" payload="ignored"/>
)");
    EXPECT_EQ(r.code, 0);
    // The unknown template name, the item without payload and the unrelated property are all
    // passed over without a message.
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(dictionary.segment_entry(5), 7);
    // The pages attribute of the segment element writes to the template itself, so it replaces the
    // 1 given in the definition and holds for each segment using that template.
    EXPECT_EQ(dictionary.template_record(7).pages, 3);
    EXPECT_EQ(dictionary.segment_entry(6), kUndefinedTemplate);
    EXPECT_EQ(dictionary.segment_entry(96), 7);
    EXPECT_EQ(dictionary.segment_entry(97), 8);
    EXPECT_EQ(dictionary.segment_entry(98), kUndefinedTemplate);
}

TEST_F(TemplateReaderTest, SegmentPositionsOutsideTheTableAreIgnored) {
    const auto r = read(R"(
  <pagetemplate id="1" name="one" width="1" height="1"/>
  <segment template="one" address="2304"/>
  <segment template="one" address="-1"/>
  <segment address="3"/>
  <property key="pp30ff"/><item payload="1"/>
  <property key="pp3000"/><item payload="1"/>
  <property key="pp3001"/><item payload="257"/><item payload="-1"/><item payload="1"/>
)");
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.err.find("Segment 2304 outside 0..2303 ignored on line 5"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Segment -1 outside 0..2303 ignored on line 6"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("segment without template ignored on line 7"), std::string::npos) << r.err;
    // The two row digits are hexadecimal: ff is row 255, and 255 * 48 = 12240 lies far behind the
    // last segment, 2303.
    EXPECT_NE(r.err.find("Segment 12240 outside 0..2303, item ignored on line 8"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("Template number 257 outside 0..255, item ignored on line 10"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("Template number -1 outside 0..255, item ignored on line 10"), std::string::npos)
        << r.err;
    EXPECT_EQ(dictionary.segment_entry(0), 1);
    EXPECT_EQ(dictionary.segment_entry(3), kUndefinedTemplate);
    EXPECT_EQ(dictionary.segment_entry(48), kUndefinedTemplate);
    EXPECT_EQ(dictionary.segment_entry(49), kUndefinedTemplate);
    // A refused item still takes up its place in the row: 257 and -1 stand for segments 48 and 49,
    // so the third item lands on 50 and does not move forward.
    EXPECT_EQ(dictionary.segment_entry(50), 1);
}

// Keys starting with pp are reserved for the segment rows, so a wrong one stops the reading,
// whereas a key such as "other" is ignored.
TEST_F(TemplateReaderTest, PropertyStartingWithPpButNotPp3Aborts) {
    const auto r = read("\n<property key=\"pp4001\"/>");
    EXPECT_EQ(r.code, kErrTemplateInclude);
    // Compares only the first 53 characters, the length of the expected sentence; whatever follows
    // it in the error text is left open.
    EXPECT_EQ(r.error_text.substr(0, 53), "Property must start with pp3 to be handled on line 4.");
}

TEST_F(TemplateReaderTest, KeyboardLayoutsFromProperties) {
    // Three keys: level 0 "a" "b" "(", level 1 "A" "" absent for the third.
    const auto r = read(R"(
  <property key="keyP2I33" payload="0x61006200280041000000"/>
  <property key="keyP0I01" payload="0x610062006300640065"/>
  <property key="keyP256I01" payload="0x6100"/>
  <property key="keyPxI0" payload="0x6100"/>
)");
    // Overflowing, out-of-range and malformed keyboard properties are reported, yet the read as a
    // whole succeeds.
    EXPECT_EQ(r.code, 0);
    const KeyboardLayout& k = dictionary.keyboard_layout(2, 3);
    // The key of the property carries the position and the size: keyP2I33 fills page 2, row 3 with
    // three keys. Its payload holds six labels, so levels 0 and 1 are filled and levels 2 and 3
    // stay absent.
    EXPECT_EQ(k.key_count, 3);
    EXPECT_EQ(k.label(0, 0), "a");
    EXPECT_EQ(k.label(0, 2), "(");
    EXPECT_EQ(k.label(1, 0), "A");
    EXPECT_EQ(k.label(1, 1), "");
    // The payload ends with two NUL bytes after the one that closes "A", which makes two empty
    // labels. An empty label is present and differs from an absent one, as the checks below show.
    EXPECT_EQ(k.label(1, 2), "");
    EXPECT_FALSE(k.label(2, 0).has_value());
    EXPECT_FALSE(k.label(1, 3).has_value());
    // One key has four label slots: the fifth label overflows.
    EXPECT_NE(r.err.find("ERROR, Overflow while parsing keyP0I01\n"), std::string::npos) << r.err;
    // Labels read before the overflow are kept: a, b, c and d fill the four levels of the single
    // key, and only the fifth label is lost.
    EXPECT_EQ(dictionary.keyboard_layout(0, 0).label(3, 0), "d");
    EXPECT_NE(r.err.find("Keyboard property keyP256I01 outside layouts 0..4095 ignored"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("Malformed keyboard property keyPxI0 ignored"), std::string::npos) << r.err;
    // Asking for a layout outside the table gives an empty one and does not abort.
    EXPECT_EQ(dictionary.keyboard_layout(300, 0).key_count, 0);
}

// An alias is resolved while it is read: its page selects a template through the segment, and the
// pidget or group is looked up there by name or id. Each faulty alias gives one message and is
// left out; the exact comparison below also fixes the order of the messages.
TEST_F(TemplateReaderTest, AliasesFindPidgetsAndGroupsOfTheirPage) {
    const auto r = read(R"(
  <pagetemplate id="0" name="t" width="700" height="990">
    <pidgetgroup name="menu"><pidget name="ButtonOK" id="0x20" left="5"/><pidget name="ButtonOK" id="0x21" left="6"/></pidgetgroup>
  </pagetemplate>
  <segment template="t" address="4"/>
  <alias name="ok2" page="4.0.0.0" pidget="ButtonOK" iteration="1"/>
  <alias name="byid" page="4.1.2.0" pidgetid="0x20"/>
  <alias name="bydecimalid" page="4.0.0.0" pidgetid="33"/>
  <alias name="grp" page="4.0.0.0" pidgetgroup="men"/>
  <alias name="none" page="4.0.0.0" pidget="nothing"/>
  <alias page="4.0.0.0" pidget="ButtonOK"/>
  <alias name="nopage" pidget="ButtonOK"/>
  <alias name="notarget" page="4.0.0.0"/>
)");
    EXPECT_EQ(r.code, 0);
    const std::string file = dir.file("dotra.xml");
    EXPECT_EQ(r.err, "Pidget/pidgetgroup not found for alias on line 12 in " + file +
                         ". Make sure the template is included before the dictionary entries!\n"
                         "Missing name in alias on line 13 in " +
                         file +
                         ".\n"
                         "Missing page address in alias on line 14 in " +
                         file +
                         ".\n"
                         "Missing pidget name/id or pidgetgroup name in alias on line 15 in " +
                         file + ".\n");
    const PidgetAlias* ok2 = dictionary.find_pidget_alias("ok2");
    ASSERT_NE(ok2, nullptr);
    // Both pidgets are called ButtonOK; iteration 1 picks the second, with id 0x21.
    EXPECT_EQ(ok2->pidget.id, 0x21u);
    EXPECT_EQ(ok2->page_address, "4.0.0.0");
    ASSERT_NE(dictionary.find_pidget_alias("byid"), nullptr);
    EXPECT_EQ(dictionary.find_pidget_alias("byid")->pidget.left, 5);
    // The lookup uses only segment 4, but the full address is kept, so shelf 1 and book 2 are not
    // lost.
    EXPECT_EQ(dictionary.find_pidget_alias("byid")->page_address, "4.1.2.0");
    ASSERT_NE(dictionary.find_pidget_alias("bydecimalid"), nullptr);
    // Aliases accept decimal ids as well, and 33 is 0x21. The id of a pidget element itself must
    // be hexadecimal.
    EXPECT_EQ(dictionary.find_pidget_alias("bydecimalid")->pidget.id, 0x21u);
    ASSERT_NE(dictionary.find_group_alias("grp"), nullptr);
    // The alias asks for "men", which matches the group menu as part of its name.
    EXPECT_EQ(dictionary.find_group_alias("grp")->group.pidgets.size(), 2u);
    EXPECT_EQ(dictionary.find_pidget_alias("none"), nullptr);
    // Group aliases and pidget aliases are looked up separately, so the name of a group alias is
    // not found as a pidget.
    EXPECT_EQ(dictionary.find_pidget_alias("grp"), nullptr);
}

// At the early alias, template 0 exists but has no groups yet, so the pidget cannot be found. The
// include then redefines the same record with a group. Segment 0 refers to the template by number
// and needs no new segment element, and the late alias succeeds. Aliases are not tried again after
// a later include.
TEST_F(TemplateReaderTest, AliasBeforeTheIncludeOfItsTemplateIsNotFound) {
    dir.write("later.xml", templates_xml(R"(<pagetemplate id="0" name="t" width="1" height="1">
      <pidgetgroup name="g"><pidget name="p" id="0x1"/></pidgetgroup></pagetemplate>)"));
    const auto r = read(R"(<segment template="t" address="0"/>
  <pagetemplate id="0" name="t" width="1" height="1"/><segment template="t" address="0"/>
  <alias name="early" page="0.0.0.0" pidget="p"/>
  <include filename="later.xml"/>
  <alias name="late" page="0.0.0.0" pidget="p"/>)");
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.err.find("Pidget/pidgetgroup not found for alias on line 5"), std::string::npos) << r.err;
    EXPECT_EQ(dictionary.find_pidget_alias("early"), nullptr);
    EXPECT_NE(dictionary.find_pidget_alias("late"), nullptr);
}

// The first address is malformed; the second is well formed, but segment 9 has no template. Both
// end the reading with the same code, unlike an alias whose pidget is merely missing, which is
// only reported.
TEST_F(TemplateReaderTest, AliasWithBadPageAborts) {
    EXPECT_EQ(read(R"(<alias name="a" page="1.2.3" pidget="p"/>)").code, kErrPaperAddress);
    EXPECT_EQ(read(R"(<alias name="a" page="9.0.0.0" pidget="p"/>)").code, kErrPaperAddress);
}

TEST_F(TemplateReaderTest, PidgetGraphicsTakeTheirDirectoryAndLengths) {
    dir.write("sub/graphics.xml", templates_xml(R"(
  <pidgetgraphics name="Send" filename="../gfx/send.ps" identifier="GfxSend" xoffs="2pt" yoffs="1" width="100pt" height="50pt"/>
  <pidgetgraphics filename="x.ps"/>
  <pidgetgraphics filename="x.ps" identifier="I"/>
  <pidgetgraphics name="N" filename="x.ps"/>
  <pidgetgraphics name="N" identifier="I"/>)"));
    const auto r = read(R"(<include filename="sub/graphics.xml"/>)");
    EXPECT_EQ(r.code, 0);
    const std::string file = dir.file("sub/graphics.xml");
    // The second element lacks both name and identifier but gives one message, because the name is
    // checked first and the element is then dropped.
    EXPECT_EQ(r.err, "Name missing in pidgetgraphics on line 5 in " + file + ".\n" +
                         "Name missing in pidgetgraphics on line 6 in " + file + ".\n" +
                         "Identifier missing in pidgetgraphics on line 7 in " + file + ".\n" +
                         "Filename missing in pidgetgraphics on line 8 in " + file + ".\n");
    const auto& graphics = dictionary.pidget_graphics();
    ASSERT_EQ(graphics.size(), 1u);
    // The file name is appended to the directory of the XML file that contains it, not to that of
    // the including file, and the ".." is left in place.
    EXPECT_EQ(graphics[0].file, dir.file("sub/") + "../gfx/send.ps");
    EXPECT_EQ(graphics[0].identifier, "GfxSend");
    EXPECT_DOUBLE_EQ(graphics[0].x_offset, 2);
    // A length without a unit counts as millimetres and is converted to points: 1 * 72 / 25.4 =
    // 2.8346. Lengths marked pt are taken as they are.
    EXPECT_DOUBLE_EQ(graphics[0].y_offset, 2.834645669291339);
    EXPECT_DOUBLE_EQ(graphics[0].width, 100);
    EXPECT_EQ(graphics[0].use_count, 0);
}

// An unknown element is reported but does not hide what is inside it, in contrast to pages. The
// exact comparison shows that echo, layout and user_area are accepted without a warning.
TEST_F(TemplateReaderTest, UnknownElementWarnsAndItsChildrenAreRead) {
    const auto r = read(
        "<group>\n  <pagetemplate id=\"4\" name=\"inner\" width=\"1\" height=\"1\"/>\n</group>"
        "<echo/><layout/><user_area/>");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.err,
              "Warning: Don't know how to handle \"group\" on line 3 in \"" + dir.file("dotra.xml") + "\"\n");
    EXPECT_EQ(dictionary.template_record(4).name, "inner");
}

// Each name is resolved against the directory of the file it stands in: b/deep.xml inside
// a/mid.xml means a/b/deep.xml. The segments that follow show that templates from both depths are
// known by name once the include has been read.
TEST_F(TemplateReaderTest, IncludesAreRelativeToTheIncludingFile) {
    dir.write("a/b/deep.xml", templates_xml(R"(<pagetemplate id="9" name="deep" width="1" height="1"/>)"));
    dir.write("a/mid.xml", templates_xml(R"(<include filename="b/deep.xml"/>
      <pagetemplate id="8" name="mid" width="1" height="1"/>)"));
    const auto r = read(R"(<include filename="a/mid.xml"/><segment template="deep" address="1"/>
      <segment template="mid" address="2"/>)");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(dictionary.segment_entry(1), 9);
    EXPECT_EQ(dictionary.segment_entry(2), 8);
}

TEST_F(TemplateReaderTest, LargeFilesAroundAnIncludeAreReadCompletely) {
    // Both files span several read blocks; the include sits in the middle of the including file.
    std::string many, more;
    // 600 lines of 44 characters make about 26 KB. Each property element starts row 1 again, so
    // all the items write to the same segment, 48, and not to 600 different ones.
    for (int i = 0; i < 600; ++i) many += "<property key=\"pp3001\"/><item payload=\"1\"/>\n";
    for (int i = 0; i < 600; ++i) more += "<echo text=\"padding padding padding padding\"/>\n";
    dir.write("big.xml",
              templates_xml(many + "<pagetemplate id=\"1\" name=\"one\" width=\"1\" height=\"1\"/>"));
    const auto r =
        read(more + "<include filename=\"big.xml\"/>\n" + more + "<segment template=\"one\" address=\"7\"/>");
    EXPECT_EQ(r.code, 0) << r.err;
    // Segment 48 got its number before template 1 was defined at the end of big.xml: an item
    // stores the number without asking whether the template exists.
    EXPECT_EQ(dictionary.segment_entry(48), 1);
    // This segment element is the last one after the second block of padding, so it proves that
    // the outer file was resumed at the right place and read to its end.
    EXPECT_EQ(dictionary.segment_entry(7), 1);
}

TEST_F(TemplateReaderTest, IncludeErrors) {
    struct Case {
        const char* body;
        int code;
        // A std::string and not a C string, because some messages contain the path of the
        // temporary directory and are put together at run time.
        std::string message;
    };
    const Case cases[] = {
        {"\n<include/>", kErrTemplateInclude, "Filename missing in include on line 4."},
        {"<include filename=\"missing.xml\"/>", kErrTemplateNotFound,
         "Error: could not open \"" + dir.file("missing.xml") + "\"\n"},
        {"<include filename=\"dotra.xml\"/>", kErrTemplateInclude,
         "Error: Include loop, \"" + dir.file("dotra.xml")},
    };
    for (const Case& c : cases) {
        // A new dictionary for each case, so that a read that was broken off leaves nothing behind
        // for the next.
        TemplateDictionary fresh;
        const auto r = read_capturing(fresh, dir.write("dotra.xml", templates_xml(c.body)));
        EXPECT_EQ(r.code, c.code) << c.body;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}

// The loop is found through the chain of files still being read: dotra.xml opens x.xml, which
// opens y.xml, and the second request for x.xml is refused. A test that compared a file only with
// its direct parent would miss this.
TEST_F(TemplateReaderTest, IncludeLoopThroughAnotherFile) {
    dir.write("x.xml", templates_xml("<include filename=\"y.xml\"/>"));
    dir.write("y.xml", templates_xml("<include filename=\"x.xml\"/>"));
    const auto r = read("<include filename=\"x.xml\"/>");
    EXPECT_EQ(r.code, kErrTemplateInclude);
    EXPECT_NE(r.err.find("Error: Include loop, \"" + dir.file("x.xml") + "\" is already being read"),
              std::string::npos)
        << r.err;
}

TEST_F(TemplateReaderTest, AtMost255FilesOpenAtOnce) {
    // dotra.xml -> n1.xml -> ... -> n<last>.xml: dotra.xml plus last files.
    auto chain = [&](int last) {
        // Each call writes its files anew, so the file that ended the shorter chain gets an
        // include in the longer one. The last file has an empty body and closes the chain.
        for (int i = 1; i <= last; ++i) {
            const std::string next =
                i < last ? "<include filename=\"n" + std::to_string(i + 1) + ".xml\"/>" : "";
            dir.write("n" + std::to_string(i) + ".xml", templates_xml(next));
        }
        TemplateDictionary fresh;
        return read_capturing(fresh, dir.write("dotra.xml", templates_xml("<include filename=\"n1.xml\"/>")));
    };
    // dotra.xml counts as well: 1 + 254 = 255 open files are allowed, and with 255 further files
    // n255.xml would be number 256. The error names the file that could not be opened any more.
    EXPECT_EQ(chain(254).code, 0);
    const auto r = chain(255);
    EXPECT_EQ(r.code, kErrTemplateInclude);
    EXPECT_NE(r.err.find("Error: Too many nested includes, \"n255.xml\""), std::string::npos) << r.err;
}

TEST_F(TemplateReaderTest, ParseErrorsGiveCodeSixWithLineAndText) {
    const auto r =
        read_capturing(dictionary, dir.write("dotra.xml", "<property-root>\n\n<echo>\n</property-root>\n"));
    EXPECT_EQ(r.code, kErrXmlParse);
    EXPECT_EQ(r.err, "Error: Parse error at line 4:\nmismatched tag\n");

    dir.write("bad.xml", "<echo><pad></echo>");
    TemplateDictionary other;
    const auto nested =
        read_capturing(other, dir.write("top.xml", templates_xml("<include filename=\"bad.xml\"/>")));
    EXPECT_EQ(nested.code, kErrXmlParse);
    EXPECT_EQ(nested.err, "Error: Parse error at line 1:\nmismatched tag\n");
}

// The first file is reported in the same words as a missing include, with the path exactly as it
// was passed in.
TEST_F(TemplateReaderTest, MissingInitialFileIsCodeEleven) {
    const auto r = read_capturing(dictionary, dir.file("nothing/dotra.xml"));
    EXPECT_EQ(r.code, kErrTemplateNotFound);
    EXPECT_EQ(r.err, "Error: could not open \"" + dir.file("nothing/dotra.xml") + "\"\n");
}

// The name is 604 characters long before the directory is added. Cutting it to fit could open a
// different file that happens to bear the shortened name, so the reader treats the path as not
// found.
TEST_F(TemplateReaderTest, OverlongPathIsRefusedNotCut) {
    const std::string name = std::string(600, 'd') + ".xml";
    const auto r = read("<include filename=\"" + name + "\"/>");
    EXPECT_EQ(r.code, kErrTemplateNotFound);
}

}  // namespace
}  // namespace dotra
