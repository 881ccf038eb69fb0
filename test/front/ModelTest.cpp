/*
 * Tests the document model directly, without the API layer: rectangle geometry, parent links,
 * application info, page content and the rules by which a document accepts a page. The
 * DocumentPages fixture loads a pattern space whose window bounds the pages, and a test has to
 * attach it to the document before a page can be added. Since a refusal returns only null or -1,
 * the reason is checked through the log.
 */
#include <gtest/gtest.h>

#include "FrontTestSupport.h"
#include "front/ApplicationInfo.h"
#include "front/DocPage.h"
#include "front/TalvoDoc.h"

namespace talvo {
namespace {

using test::LogCapture;

// Takes left before top, while the LayoutObject constructor wants top before left, so the two are
// swapped in the call. rect(10, 0, 5, 5) starts at left 10, top 0.
LayoutObject rect(int32_t left, int32_t top, int32_t width, int32_t height, std::u16string name = u"r") {
    // Same rectangle in layout and pattern coordinates.
    return LayoutObject(top, left, width, height, top, left, std::move(name));
}

TEST(LayoutObject, IntersectsOnlyWithPositiveArea) {
    // Covers 0 up to but not including 10 on both axes: a neighbour starting at 10 only touches
    // it, one starting at 9 shares a dot.
    const LayoutObject a = rect(0, 0, 10, 10);
    struct Case {
        LayoutObject other;
        bool intersects;
    };
    const Case cases[] = {
        {rect(10, 0, 5, 5), false},   // touches the right edge
        {rect(0, 10, 5, 5), false},   // touches the bottom edge
        {rect(9, 9, 5, 5), true},     // one dot of overlap
        {rect(-5, -5, 5, 5), false},  // touches the top-left corner
        {rect(2, 2, 2, 2), true},     // inside
        {rect(2, 2, 0, 0), false},    // no area
    };
    for (const Case& c : cases) {
        // The flag selects the coordinate set to compare. Both sets are equal for these
        // rectangles, so the second check can swap the operands and the flag together and must
        // give the same answer.
        EXPECT_EQ(a.Intersects(c.other, true), c.intersects)
            << c.other.layoutLeft << "," << c.other.layoutTop;
        EXPECT_EQ(c.other.Intersects(a, false), c.intersects);
    }
    // Layout and pattern coordinates are separate.
    const LayoutObject shifted(0, 100, 10, 10, 0, 0, u"s");
    // The two objects coincide in one coordinate set and lie 100 apart in the other, so the answer
    // depends on the flag alone.
    EXPECT_TRUE(a.Intersects(shifted, true));
    EXPECT_FALSE(a.Intersects(shifted, false));
}

TEST(LayoutObject, ContainsAllowsSharedEdges) {
    const LayoutObject a = rect(0, 0, 10, 10, u"outer");
    EXPECT_TRUE(a.Contains(rect(0, 0, 10, 10), true));
    // 3 + 7 = 10 ends exactly on the outer edge and still counts as contained; the width of 8 in
    // the next check ends at 11 and does not.
    EXPECT_TRUE(a.Contains(rect(3, 3, 7, 7), false));
    EXPECT_FALSE(a.Contains(rect(3, 3, 8, 7), true));
    EXPECT_FALSE(a.Contains(rect(-1, 0, 5, 5), false));
}

TEST(LayoutObject, CheckMessagesNameBothObjects) {
    LogCapture log;
    const LayoutObject outer = rect(0, 0, 10, 10, u"outer");
    EXPECT_FALSE(outer.CheckLayoutInside(rect(5, 5, 10, 10, u"inner")));
    EXPECT_FALSE(outer.CheckPatternInside(rect(5, 5, 10, 10, u"inner")));
    // The inner rectangle runs from 5 to 15, so it both sticks out of the outer one and overlaps
    // it. This method returns true when it warns, whereas the two checks above return false.
    EXPECT_TRUE(outer.WarnIfPatternIntersects(rect(5, 5, 10, 10, u"inner")));
    EXPECT_EQ(log.lines, (std::vector<std::string>{
                             "Warning: Layout of \"inner\" is not inside \"outer\"",
                             "Warning: Pattern of \"inner\" is not inside \"outer\"",
                             "Warning: Pattern of \"inner\" intersects with \"outer\"",
                         }));
}

TEST(LayoutObject, SecondParentWarns) {
    LogCapture log;
    LayoutParent first, second;
    LayoutObject o = rect(0, 0, 1, 1, u"thing");
    o.SetParent(&first);
    EXPECT_TRUE(log.lines.empty());
    // The second parent replaces the first in spite of the warning.
    o.SetParent(&second);
    EXPECT_EQ(o.GetParent(), &second);
    EXPECT_TRUE(
        log.Has("Warning: thing has already been added. It is not correct to add this object several "
                "times. You should create new instances."));
}

TEST(ApplicationInfo, KeepsTheFirstValue) {
    LogCapture log;
    ApplicationInfo info;
    EXPECT_EQ(info.Set("doclevel", u"first"), 1);
    // A successful Set returns the number of entries so far, a name already present gives -1.
    EXPECT_EQ(info.Set("b", u"x"), 2);
    EXPECT_EQ(info.Set("doclevel", u"second"), -1);
    EXPECT_EQ(info.Entries().at("doclevel"), u"first");
    EXPECT_TRUE(log.Has("Trace: Setting application info \"doclevel\" (=first)"));
    // The refused value must not appear in the log either, as if it had been set.
    EXPECT_EQ(log.Matching("second").size(), 0u);
}

TEST(DocPage, DrawingAreasMayTouchButNotOverlap) {
    DocPage page;
    ASSERT_NE(page.AddDrawingArea(DrawingArea(0, 0, 100, 50, 0, 0, u"a")), nullptr);
    // Starts at top 50, exactly where the 50 high area "a" ends, so they share an edge but no
    // dots.
    EXPECT_NE(page.AddDrawingArea(DrawingArea(0, 0, 100, 50, 50, 0, u"below")), nullptr);
    EXPECT_EQ(page.AddDrawingArea(DrawingArea(0, 0, 100, 50, 0, 0, u"same")), nullptr);
    // From top 95, left 99 it overlaps "below" in five rows and one column, which is enough to
    // refuse it.
    EXPECT_EQ(page.AddDrawingArea(DrawingArea(0, 0, 10, 10, 95, 99, u"corner")), nullptr);
    ASSERT_EQ(page.DrawingAreas().size(), 2u);
    EXPECT_EQ(page.DrawingAreas()[1]->GetParent(), &page);
}

TEST(DocPage, TextTakesTheDocumentColour) {
    DocPage page;
    TextItem text;
    text.colour = {1, 1, 1};
    // The colour passed by the caller replaces the one already in the item.
    EXPECT_EQ(page.AddText(text, Colour{0.5f, 0, 0}), 1);
    EXPECT_EQ(page.Texts()[0].colour.r, 0.5f);
    EXPECT_EQ(page.AddImage(ImageItem()), 1);
    // Each kind of item has its own count: the first clear pattern gets 1 although a text and an
    // image are already there.
    EXPECT_EQ(page.AddClearPattern(ClearPatternArea()), 1);
    EXPECT_EQ(page.AddClearPattern(ClearPatternArea()), 2);
}

// Member order matters here: dir must exist before the initialiser of space writes its file there,
// and doc is destroyed before the space it was given.
class DocumentPages : public testing::Test {
  protected:
    DocPage Page(const char* address, int32_t top, int32_t left, int32_t width, int32_t height) {
        DocPage page;
        page.address = PageAddress::Parse(address);
        page.name = u"p";
        page.patternTop = top;
        page.patternLeft = left;
        page.width = width;
        page.height = height;
        return page;
    }
    test::TempDir dir;
    std::unique_ptr<PatternSpace> space = test::load_space(dir, test::window_xml(100, 200, 3000, 4000));
    TalvoDoc doc;
};

TEST_F(DocumentPages, WithoutPatternSpaceNothingIsAdded) {
    LogCapture log;
    EXPECT_EQ(doc.AddPage(Page("1.2.3.4", 100, 200, 10, 10)), nullptr);
    EXPECT_EQ(log.Matching("Warning: ").size(), 1u);
    EXPECT_TRUE(doc.Pages().empty());
}

TEST_F(DocumentPages, PageLargerThanTheWindowIsRefusedWithTwoWarnings) {
    doc.SetPatternSpace(space.get());
    EXPECT_NE(doc.AddPage(Page("1.2.3.4", 100, 200, 3000, 4000)), nullptr);
    // Created after the accepted page, so that the comparison below sees only the lines of the
    // refused one, which is a single dot too wide.
    LogCapture log;
    EXPECT_EQ(doc.AddPage(Page("1.2.3.5", 100, 200, 3001, 4000)), nullptr);
    EXPECT_EQ(log.lines, (std::vector<std::string>{
                             "Warning: Pattern of \"p\" is not inside \"continuouswindow\"",
                             "Warning: Page 1.2.3.5 was to large for this template.",
                         }));
    EXPECT_EQ(doc.Pages().size(), 1u);
}

TEST_F(DocumentPages, DuplicateAddressesAreRefusedUnlessFullyUnset) {
    doc.SetPatternSpace(space.get());
    LogCapture log;
    DocPage* first = doc.AddPage(Page("1.2.3.4", 100, 200, 10, 10));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetParent(), &doc);
    EXPECT_TRUE(log.Has("Trace: Adding page 1.2.3.4"));
    EXPECT_EQ(doc.AddPage(Page("0.1.2.3.4", 100, 200, 10, 10)), nullptr);
    EXPECT_TRUE(log.Has("Warning: Page with pageaddress 1.2.3.4 already exists."));
    // Pages with a fully unset address do not count as duplicates of each other, so both are
    // stored beside the first page.
    EXPECT_NE(doc.AddPage(Page("*.*.*.*", 100, 200, 10, 10)), nullptr);
    EXPECT_NE(doc.AddPage(Page("*.*.*.*", 100, 200, 10, 10)), nullptr);
    EXPECT_EQ(doc.Pages().size(), 3u);
}

TEST_F(DocumentPages, StoredPageIsACopyWithItsOwnDrawingAreas) {
    doc.SetPatternSpace(space.get());
    DocPage templatePage = Page("1.2.3.4", 100, 200, 10, 10);
    ASSERT_NE(templatePage.AddDrawingArea(DrawingArea(0, 0, 5, 5, 0, 0, u"a")), nullptr);
    DocPage* stored = doc.AddPage(templatePage);
    ASSERT_NE(stored, nullptr);
    EXPECT_NE(stored, &templatePage);
    ASSERT_EQ(stored->DrawingAreas().size(), 1u);
    // The copied areas must point to the stored page; a parent still set to templatePage would
    // dangle once that local is gone.
    EXPECT_EQ(stored->DrawingAreas()[0]->GetParent(), stored);
}

}  // namespace
}  // namespace talvo
