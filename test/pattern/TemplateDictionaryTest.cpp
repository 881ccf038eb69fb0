/*
 * Exercises the lookups of a filled template dictionary: from address text to a page origin, from
 * a point back to its page, and from names or ids to pidgets and groups. The fixture fills the
 * dictionary directly, without reading XML, and gives each test a fresh one. Failing calls abort
 * with an engine error code after printing a line, so they run through failing(), which returns
 * both. The TemplateLookupTest cases need only a single PageTemplate and fix how the iteration
 * number counts matches.
 */
#include <gtest/gtest.h>

#include "TemplateTestSupport.h"
#include "pattern/TemplateDictionary.h"
#include "test/support/Capture.h"

namespace dotra {
namespace {

using test::engine_code;

// Leaves position and size at their defaults, since the lookups under test go by name and id only.
PidgetGroup group(const char* name, std::vector<Pidget> pidgets = {}) {
    PidgetGroup g;
    g.name = name;
    g.pidgets = std::move(pidgets);
    return g;
}

Pidget pidget(const char* name, unsigned id) {
    Pidget p;
    p.name = name;
    p.id = id;
    return p;
}

// Segment 0 and 49 laid out with a 700 x 990 sheet, two pages per book.
class TemplateDictionaryTest : public ::testing::Test {
  protected:
    // Template 3 serves three segments, so results for different segments can be compared.
    // Template 4 is defined but has no size, which separates "no template" (segment 7, for
    // example) from "template without a usable page".
    void SetUp() override {
        PageTemplate& t = templates.template_for_writing(3);
        t.width = 700;
        t.height = 990;
        t.pages = 2;
        t.name = "sheet";
        t.defined = true;
        templates.set_segment_entry(0, 3);
        templates.set_segment_entry(12, 3);
        templates.set_segment_entry(49, 3);
        templates.template_for_writing(4).defined = true;  // no page size
        templates.set_segment_entry(5, 4);
    }

    // Runs f, returning its engine error code and what it wrote to standard error.
    template <class F>
    std::pair<int, std::string> failing(F&& f) {
        // The code travels out through the captured variable because the capture helper returns
        // only the text. Both parts matter: some failures share a code and differ only in their
        // line.
        int code = 0;
        const std::string err = test_support::captured_stderr([&] { code = engine_code(f); });
        return {code, err};
    }

    // Maps "no answer" to a visible text, so that unreadable input can be told apart from an
    // answer. Addresses that can be read but not placed abort instead and have to be tested
    // through failing().
    std::string query(const std::string& text) {
        const std::optional<std::string> line = conversion_query_line(templates, text);
        return line ? *line : "(nothing)";
    }

    TemplateDictionary templates;
};

TEST_F(TemplateDictionaryTest, PageOriginOfAddressText) {
    const PageOrigin o = page_origin(templates, "0.3.5.1");
    EXPECT_EQ(o.x, 7700);
    EXPECT_EQ(o.y, 2970);
    ASSERT_NE(o.page_template, nullptr);
    EXPECT_EQ(o.page_template->name, "sheet");
    const PageOrigin o49 = page_origin(templates, "49.3.5.1");
    EXPECT_EQ(o49.x, kSegmentSize + 7700);
    EXPECT_EQ(o49.y, kSegmentSize + 2970);
    // A fifth number is ignored by the parser, so the origin is the same as for 0.3.5.1.
    EXPECT_EQ(page_origin(templates, "0.3.5.1.9").x, 7700);
}

// The cases follow an address through the stages at which it can fail: text, segment range,
// segment entry, page size, sign and offset. Book 5992 is the first one too far for this sheet:
// 700 * 2 * 5992 = 8388800 reaches past 8388608, while book 5991 starts at 8387400.
TEST_F(TemplateDictionaryTest, AddressFailuresPrintTheirLineAndAbort) {
    struct Case {
        const char* address;
        int code;
        const char* line;
    };
    const Case cases[] = {
        {"1.2.3", kErrPaperAddress, "Error, illegal adress: 1.2.3\n"},
        {"7.0.0.0", kErrPaperAddress, "Segment 7 is undefined invalid no template exist\n"},
        {"2304.0.0.0", kErrTemplate, "Internal Error, segment: 2304 outside allowed range\n"},
        {"-1.0.0.0", kErrTemplate, "Internal Error, segment: -1 outside allowed range\n"},
        {"0.0.5992.0", kErrPaperAddress,
         "Error: Illegal adress (too large, adress outside segment).\nsegment=0 shelf=0 book=5992 page=0\n"
         "width=700 height=990 pages=2\nphysx=8388800 physy=0\n"},
        {"0.0.0.-1", kErrPaperAddress,
         "Error: Illegal adress (negative shelf, book or page).\nsegment=0 shelf=0 book=0 page=-1\n"},
        {"5.0.0.0", kErrTemplate,
         "Error: Template 4 \"\" of segment 5 has no usable page size (width=0 height=0 pages=1)\n"},
    };
    for (const Case& c : cases) {
        const auto [code, err] = failing([&] { page_origin(templates, c.address); });
        EXPECT_EQ(code, c.code) << c.address;
        EXPECT_EQ(err, c.line) << c.address;
    }
    // A null address is treated like malformed text; just the code is compared, not the printed
    // line.
    EXPECT_EQ(failing([&] { page_origin(templates, nullptr); }).first, kErrPaperAddress);
}

TEST_F(TemplateDictionaryTest, OriginExactlyAtTheSegmentEdgeIsIllegalOneDotLessIsLegal) {
    // Width 1 with one page per book makes x equal to the book number, so the edge can be hit
    // exactly. The change stays within this test, as SetUp fills a new dictionary each time.
    PageTemplate& t = templates.template_for_writing(3);
    t.width = 1;
    t.pages = 1;
    EXPECT_EQ(page_origin(templates, "0.0.8388607.0").x, kSegmentSize - 1);
    EXPECT_EQ(failing([&] { page_origin(templates, "0.0.8388608.0"); }).first, kErrPaperAddress);
}

TEST_F(TemplateDictionaryTest, PointToPage) {
    EXPECT_EQ(page_of_point(templates, 7700, 2970), (PageAddress{0, 3, 5, 1}));
    EXPECT_EQ(page_of_point(templates, 7699, 2970), (PageAddress{0, 3, 5, 0}));
    EXPECT_EQ(failing([&] { page_of_point(templates, 0, 48 * kSegmentSize); }),
              std::make_pair(int(kErrTemplate),
                             std::string("Internal Error, segment: 2304 outside allowed range\n")));
    EXPECT_EQ(failing([&] { page_of_point(templates, -1, -1); }).first, kErrTemplate);
    // This point lies inside the grid, in segment 1, but that segment has no template. Hence the
    // address error and not the template error of the points outside.
    EXPECT_EQ(failing([&] { page_of_point(templates, kSegmentSize, 0); }).first, kErrPaperAddress);
    // Left of column 0 the shifts give segment 47 of the row above: refused instead.
    EXPECT_EQ(failing([&] { page_of_point(templates, -1, kSegmentSize); }),
              std::make_pair(int(kErrTemplate),
                             std::string("Error: x=-1 y=8388608 lies outside the segment grid\n")));
}

TEST_F(TemplateDictionaryTest, ConversionQuery) {
    EXPECT_EQ(query("12.0.0.0"), "Page 12.0.0.0 is on x=100663296 y=0\n");
    // The numbers are taken from the front of the text, but the answer repeats the text as given,
    // including the words behind the address.
    EXPECT_EQ(query("0.3.5.1 and more"), "Page 0.3.5.1 and more is on x=7700 y=2970\n");
    EXPECT_EQ(query("0,0"), "x=0 y=0 is on page 0.0.0.0\n");
    EXPECT_EQ(query("7700,2970"), "x=7700 y=2970 is on page 0.3.5.1\n");
    EXPECT_EQ(query("1.2.3"), "(nothing)");
    EXPECT_EQ(query("7700"), "(nothing)");
    EXPECT_EQ(query("abc"), "(nothing)");
    EXPECT_EQ(query(""), "(nothing)");
    // Only the first 32 characters are read.
    EXPECT_EQ(query("0.0.0.0" + std::string(40, 'x')),
              "Page 0.0.0.0" + std::string(25, 'x') + " is on x=0 y=0\n");
    // The 32 blanks use up the part that is read, so the address behind them is not seen.
    EXPECT_EQ(query(std::string(32, ' ') + "1.1.1.1"), "(nothing)");
    // Well-formed text for a segment without a template aborts; only text that is neither an
    // address nor a point gives no answer.
    EXPECT_EQ(failing([&] { query("7.0.0.0"); }).first, kErrPaperAddress);
}

TEST_F(TemplateDictionaryTest, ConversionQueryPrintsOnStandardOutput) {
    EXPECT_EQ(test_support::captured_stdout([&] {
                  run_conversion_query(templates, "12.0.0.0");
                  // Fewer than four numbers print nothing at all, so the captured output holds
                  // just the first answer.
                  run_conversion_query(templates, "1.2");
              }),
              "Page 12.0.0.0 is on x=100663296 y=0\n");
}

TEST_F(TemplateDictionaryTest, SegmentLookupsWithoutMessages) {
    // Compares pointers: the lookup returns the dictionary's own record, so a change to template 3
    // is seen through each segment that uses it.
    EXPECT_EQ(templates.find_segment_template(0), &templates.template_record(3));
    EXPECT_EQ(templates.find_segment_template(1), nullptr);
    EXPECT_EQ(templates.find_segment_template(-1), nullptr);
    EXPECT_EQ(templates.find_segment_template(2304), nullptr);
    // An entry number beyond the table reads as undefined and does not abort, unlike an address in
    // such a segment.
    EXPECT_EQ(templates.segment_entry(99999), kUndefinedTemplate);
}

// A name also matches as part of a longer one, and the iteration number picks among the matches in
// group order: "menu" finds mainmenu at 0, submenu at 1 and nothing at 2. A negative iteration
// finds nothing.
TEST(TemplateLookupTest, GroupsByNameIterationAndSubstring) {
    PageTemplate t;
    t.groups = {group("mainmenu"), group("submenu"), group("toolbar"), group("toolbar")};
    EXPECT_EQ(find_group(t, "toolbar", 0), &t.groups[2]);
    EXPECT_EQ(find_group(t, "toolbar", 1), &t.groups[3]);
    EXPECT_EQ(find_group(t, "toolbar", 2), nullptr);
    EXPECT_EQ(find_group(t, "menu", 0), &t.groups[0]);
    EXPECT_EQ(find_group(t, "menu", 1), &t.groups[1]);
    EXPECT_EQ(find_group(t, "menu", 2), nullptr);
    EXPECT_EQ(find_group(t, "submenu", 0), &t.groups[1]);
    EXPECT_EQ(find_group(t, "tool", 1), &t.groups[3]);
    EXPECT_EQ(find_group(t, "keyboard", 0), nullptr);
    EXPECT_EQ(find_group(t, "toolbar", -1), nullptr);
}

TEST(TemplateLookupTest, PidgetsByNameCountAcrossGroups) {
    PageTemplate t;
    t.groups = {group("a", {pidget("ButtonOK", 1), pidget("OK", 2)}),
                group("b", {pidget("OK", 3), pidget("BigOK", 4)})};
    const auto& a = t.groups[0].pidgets;
    const auto& b = t.groups[1].pidgets;
    // Group a has one exact "OK" (iteration 0); iteration 1 is not exact in a, so a's substring pass
    // counts ButtonOK (0) and OK (1) and returns OK.
    EXPECT_EQ(find_pidget(t, "OK", 0), &a[1]);
    EXPECT_EQ(find_pidget(t, "OK", 1), &a[1]);
    // Iteration 2: a's substring pass uses up 0 and 1; b's exact pass finds OK at count 0.
    EXPECT_EQ(find_pidget(t, "OK", 2), &b[0]);
    // Iteration 3: group a's substring pass uses up two counts and leaves 1. In b the only exact
    // OK has count 0, so the substring pass decides: OK is 0, BigOK is 1. With iteration 4 a count
    // of 2 would be left, and b has no third match.
    EXPECT_EQ(find_pidget(t, "OK", 3), &b[1]);
    EXPECT_EQ(find_pidget(t, "OK", 4), nullptr);
    EXPECT_EQ(find_pidget(t, "Big", 0), &b[1]);
    EXPECT_EQ(find_pidget(t, "ButtonOK", 0), &a[0]);
}

// Ids have no partial matches, so the iteration simply counts equal ids across the groups: id 7 is
// found in group a at 0 and in group b at 1.
TEST(TemplateLookupTest, PidgetsById) {
    PageTemplate t;
    t.groups = {group("a", {pidget("x", 7), pidget("y", 8)}), group("b", {pidget("z", 7)})};
    EXPECT_EQ(find_pidget(t, 7u, 0), &t.groups[0].pidgets[0]);
    EXPECT_EQ(find_pidget(t, 7u, 1), &t.groups[1].pidgets[0]);
    EXPECT_EQ(find_pidget(t, 7u, 2), nullptr);
    EXPECT_EQ(find_pidget(t, 9u, 0), nullptr);
}

TEST_F(TemplateDictionaryTest, AddressLookupsSearchTheTemplateOfTheSegment) {
    templates.template_for_writing(3).groups = {group("toolbar", {pidget("ButtonSend", 0x101)})};
    // The address serves only to choose the template of its segment; segments 49, 0 and 12 share
    // template 3 and therefore find the same group.
    EXPECT_NE(templates.find_group("49.0.0.0", "toolbar", 0), nullptr);
    EXPECT_NE(templates.find_pidget("0.1.2.1", "Send", 0), nullptr);
    EXPECT_NE(templates.find_pidget("12.0.0.0", 0x101u, 0), nullptr);
    EXPECT_EQ(templates.find_pidget("12.0.0.0", 0x102u, 0), nullptr);
    // A bad address aborts before anything is searched, whereas a missing pidget on a good page,
    // as above, returns null.
    EXPECT_EQ(failing([&] { templates.find_group("1.0.0", "toolbar", 0); }).first, kErrPaperAddress);
    EXPECT_EQ(failing([&] { templates.find_pidget("8.0.0.0", "x", 0); }).first, kErrPaperAddress);
}

TEST_F(TemplateDictionaryTest, UseCountersAreCleared) {
    templates.pidget_graphics().resize(2);
    templates.pidget_graphics()[0].use_count = 1;
    templates.pidget_graphics()[1].use_count = 1;
    templates.clear_use_counters();
    EXPECT_EQ(templates.pidget_graphics()[0].use_count, 0);
    EXPECT_EQ(templates.pidget_graphics()[1].use_count, 0);
}

}  // namespace
}  // namespace dotra
