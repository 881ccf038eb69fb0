/*
 * Builds documents in memory, writes them as engine XML and parses the result again to compare
 * elements and attributes. Most tests go through `write`, which returns the XML as a string, and
 * `ReadBack`, which holds the parsed tree; raw text is examined only where line ends, encoding or
 * escaping matter. Pages are added first and then filled through the pointer that `add_page`
 * returns. All lengths come out with the unit `td`, and vertical positions of areas are converted
 * to their bottom edge.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <xercesc/framework/MemBufInputSource.hpp>

#include "FrontTestSupport.h"
#include "front/EngineXmlWriter.h"
#include "front/TalvoDoc.h"
#include "front/XercesText.h"

namespace talvo {
namespace {

using namespace xercesc;

// Reads the written XML back with a DOM parser.
class ReadBack : public XmlReader {
  public:
    // Parsing finishes within the constructor, so the string is needed no longer than that and
    // callers may pass a temporary. The elements handed out later belong to the parser and live as
    // long as this object.
    explicit ReadBack(const std::string& xml) {
        MemBufInputSource source(reinterpret_cast<const XMLByte*>(xml.data()), xml.size(), "written");
        parser.parse(source);
    }
    const DOMElement* Root() { return parser.getDocument()->getDocumentElement(); }
    // Only elements are collected, so the line breaks and indentation of the pretty-printed text
    // do not shift the indexes used in the tests.
    std::vector<const DOMElement*> Children(const DOMElement* parent) {
        std::vector<const DOMElement*> children;
        ForEachChildElement(parent, [&](const DOMElement* e) { children.push_back(e); });
        return children;
    }
    NarrowAttributes Attributes(const DOMElement* e) {
        NarrowAttributes a;
        ReadAttributes(e, a);
        return a;
    }
    XercesDOMParser parser;
};

std::string tag(const DOMElement* e) { return narrow_from_xml(e->getTagName()); }

// With `false` the second argument receives the XML; with `true` it is the path of the file to
// write.
std::string write(const TalvoDoc& doc) {
    std::string xml;
    EXPECT_TRUE(EngineXmlWriter().Write(doc, xml, false));
    return xml;
}

// The size of 2000 by 1000 is what the expected attributes and the y values below are based on.
// The local page is gone on return; the result points to the page held by the document.
DocPage* add_page(TalvoDoc& doc, const char* address, std::u16string name) {
    DocPage page;
    page.address = PageAddress::Parse(address);
    page.name = std::move(name);
    page.width = 2000;
    page.height = 1000;
    return doc.AddPage(page);
}

class Writer : public testing::Test {
  protected:
    // The order of these members matters: `space` is loaded using `dir`, and `doc`, which points
    // to `space`, is destroyed before it.
    test::TempDir dir;
    std::unique_ptr<PatternSpace> space = test::load_space(dir, test::window_xml(0, 0, 5000, 5000));
    TalvoDoc doc;
    void SetUp() override { doc.SetPatternSpace(space.get()); }
};

TEST_F(Writer, EmptyDocumentHasOnlyTheRoot) {
    const std::string xml = write(doc);
    ReadBack back(xml);
    EXPECT_EQ(tag(back.Root()), "dotra");
    const NarrowAttributes a = back.Attributes(back.Root());
    EXPECT_EQ(a, (NarrowAttributes{{"title", "Talvo document"}, {"version", "1.1.1_patch1"}}));
    EXPECT_TRUE(back.Children(back.Root()).empty());
}

TEST_F(Writer, PrettyPrintedWithCrLfInUtf8) {
    DocPage* page = add_page(doc, "1.2.3.4", u"p");
    TextItem label;
    // Covers two-byte characters, XML's special characters, quotes and a character outside the
    // 16-bit range, which takes two UTF-16 units.
    label.text = u"Gr\u00FC\u00DFe <&> \"x\" \U0001F600";
    label.size = "12";
    label.font = "Helvetica";
    page->AddText(label, {});
    const std::string xml = write(doc);
    EXPECT_NE(xml.find("<dotra"), std::string::npos);
    EXPECT_NE(xml.find(">\r\n"), std::string::npos);
    // The first LF before a tag must sit one place behind the first CR LF, so no bare LF comes
    // before it.
    EXPECT_EQ(xml.find("\n<"), xml.find("\r\n<") + 1) << "every line ends with CR LF";
    // The literal is split because `e` is a hexadecimal digit and would otherwise be read as part
    // of the escape `\x9F`.
    EXPECT_NE(xml.find("Gr\xC3\xBC\xC3\x9F"
                       "e"),
              std::string::npos);
    // Only `<` and `&` are escaped; `>` stays as it is in an attribute value.
    EXPECT_NE(xml.find("&lt;&amp;>"), std::string::npos);
    ReadBack back(xml);
    // Index 1, because the colour element for the text comes first.
    const auto text = back.Children(back.Children(back.Root())[0])[1];
    EXPECT_EQ(from_xml(text->getAttribute(u"text")), label.text);
}

TEST_F(Writer, PageWithEverything) {
    DocPage* page = add_page(doc, "1.2.*.*", u"my page:1%");
    page->background = "back.eps";
    page->printCode = " ";
    TextItem label;
    label.x = 40;
    label.y = 900;
    label.angle = 90;
    label.text = u"1.2.*.*";
    label.size = "8";
    label.font = "Helvetica";
    page->AddText(label, Colour{0, 0, 0});
    ImageItem logo;
    logo.x = 10;
    logo.y = -5;
    logo.file = "logo.eps";
    logo.angle = 0;
    page->AddImage(logo);
    // The image was added once before its size was set. The first copy must stay without width and
    // height, so the two images show both forms.
    logo.width = 66;
    logo.height = 100;
    page->AddImage(logo);
    page->AddDrawingArea(DrawingArea(0, 0, 400, 500, 300, 33, u"area"));
    ClearPatternArea clear;
    clear.x = 1;
    clear.y = 650;
    clear.width = 3;
    clear.height = 40;
    page->AddClearPattern(clear);

    ReadBack back(write(doc));
    const auto pages = back.Children(back.Root());
    ASSERT_EQ(pages.size(), 1u);
    // Blank, colon and percent sign in the name each become an underscore. The print code of a
    // single blank is still written.
    EXPECT_EQ(back.Attributes(pages[0]), (NarrowAttributes{{"height", "1000td"},
                                                           {"name", "my_page_1_"},
                                                           {"pageaddr", "1.2.*.*"},
                                                           {"ppc", " "},
                                                           {"width", "2000td"}}));
    const auto items = back.Children(pages[0]);
    std::vector<std::string> tags;
    for (auto* e : items) tags.push_back(tag(e));
    // The background becomes an image in front of everything else, so that later items are drawn
    // over it, and the colour precedes its text.
    EXPECT_EQ(tags, (std::vector<std::string>{"image", "setcolor", "text", "image", "image", "drawingarea",
                                              "clearpattern"}));
    EXPECT_EQ(back.Attributes(items[0]), (NarrowAttributes{{"src", "back.eps"}}));
    EXPECT_EQ(back.Attributes(items[1]), (NarrowAttributes{{"b", "0.00"}, {"g", "0.00"}, {"r", "0.00"}}));
    EXPECT_EQ(back.Attributes(items[2]), (NarrowAttributes{{"angle", "90.00"},
                                                           {"font", "Helvetica"},
                                                           {"fontencoding", "Unicode"},
                                                           {"size", "8"},
                                                           {"text", "1.2.*.*"},
                                                           {"x", "40td"},
                                                           {"y", "900td"}}));
    EXPECT_EQ(back.Attributes(items[3]),
              (NarrowAttributes{{"angle", "0.00"}, {"src", "logo.eps"}, {"x", "10td"}, {"y", "-5td"}}));
    EXPECT_EQ(back.Attributes(items[4]).at("width"), "66td");
    EXPECT_EQ(back.Attributes(items[4]).at("height"), "100td");
    // y of a drawing area: its bottom edge above the bottom of the page, 1000 - 300 - 500.
    EXPECT_EQ(back.Attributes(items[5]),
              (NarrowAttributes{{"height", "500td"}, {"width", "400td"}, {"x", "33td"}, {"y", "200td"}}));
    // y of a clear-pattern rectangle: its bottom edge, 40 below its top edge 650.
    EXPECT_EQ(back.Attributes(items[6]),
              (NarrowAttributes{{"height", "40td"}, {"width", "3td"}, {"x", "1td"}, {"y", "610td"}}));
}

// An empty name is replaced by the address. The print code attribute is left out entirely when
// none is set, unlike the single blank above.
TEST_F(Writer, BarePageHasNoPrintCodeAndIsNamedAfterItsAddress) {
    add_page(doc, "1.2.3.4", u"");
    add_page(doc, "1.2.3.5", u"copied");
    ReadBack back(write(doc));
    const auto pages = back.Children(back.Root());
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(back.Attributes(pages[0]),
              (NarrowAttributes{
                  {"height", "1000td"}, {"name", "1.2.3.4"}, {"pageaddr", "1.2.3.4"}, {"width", "2000td"}}));
    EXPECT_TRUE(back.Children(pages[0]).empty());
    EXPECT_EQ(back.Attributes(pages[1]).at("name"), "copied");
}

TEST_F(Writer, WritesIntoAFileAndReportsAnUnwritableOne) {
    add_page(doc, "1.2.3.4", u"p");
    // Not const, because the same parameter serves as output when writing to a string.
    std::string path = (dir.path() / "in-\u00FC.xml").string();
    ASSERT_TRUE(EngineXmlWriter().Write(doc, path, true));
    // Binary mode keeps the CR LF pairs, which a text-mode read on Windows would shorten, so the
    // content can equal the in-memory result byte for byte.
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    EXPECT_EQ(content.str(), write(doc));
    // The parent directories do not exist. The writer does not create them and reports the failure
    // by its result, not by an exception.
    std::string missing = (dir.path() / "no" / "such" / "dir.xml").string();
    EXPECT_FALSE(EngineXmlWriter().Write(doc, missing, true));
}

}  // namespace
}  // namespace talvo
