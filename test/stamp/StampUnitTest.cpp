// dotra-stamp's own arithmetic: the order in which addresses follow one another, the pattern areas of a
// page, and black ink laid over them.
#include <gtest/gtest.h>

#include <fstream>

#include "pattern/TemplateDictionary.h"
#include "stamp/Addresses.h"
#include "stamp/EngineLayer.h"
#include "stamp/InkCheck.h"
#include "test/support/TempDir.h"

namespace dotra::stamp {
namespace {

using test_support::TempDir;

// Segment 0: A4 pages, two to a book, the window the upper 665 rows; segment 1: pages so wide that two
// books fill a shelf and so tall that three shelves fill the segment.
std::shared_ptr<TemplateDictionary> templates(const TempDir& dir) {
    const std::string path = (dir.path() / "t.xml").string();
    std::ofstream(path)
        << "<property-root>"
           "<pagetemplate id=\"0\" name=\"A4\" width=\"700\" height=\"990\" pages=\"2\">"
           "<continuouswindow left=\"0\" top=\"0\" width=\"700\" heiht=\"665\"/></pagetemplate>"
           "<pagetemplate id=\"1\" name=\"big\" width=\"2097152\" height=\"2796202\" pages=\"2\"/>"
           "<segment template=\"A4\" address=\"0\"/><segment template=\"big\" address=\"1\"/>"
           "</property-root>";
    return load_template_dictionary(path);
}

TEST(StampAddresses, CountPageThenBookThenShelfToTheSegmentsEnd) {
    TempDir dir;
    const auto t = templates(dir);
    std::string error;
    auto source = counting_addresses(*t, {1, 0, 1, 0});
    std::vector<std::string> got;
    for (const PageAddress& a : source->take(6, error)) got.push_back(format_page_address(a));
    EXPECT_EQ(got,
              (std::vector<std::string>{"1.0.1.0", "1.0.1.1", "1.1.0.0", "1.1.0.1", "1.1.1.0", "1.1.1.1"}));
    EXPECT_EQ(source->take(5, error).size(), 4u);  // 1.2.0.0 .. 1.2.1.1, then the segment ends
    EXPECT_NE(error.find("last page of its segment"), std::string::npos) << error;

    error.clear();
    EXPECT_TRUE(counting_addresses(*t, {0, 0, 0, 2})->take(1, error).empty()) << "page 2 of a two-page book";
    EXPECT_TRUE(counting_addresses(*t, {5, 0, 0, 0})->take(1, error).empty()) << "a segment without template";
}

TEST(StampAddresses, ListsAreCheckedLineByLine) {
    TempDir dir;
    const auto t = templates(dir);
    struct Case {
        const char* text;
        std::size_t pages;  // 0: the list is refused
    } cases[] = {{"# job 7\n0.0.0.1\n\n  0.3.2.0  \n", 2},
                 {"0.0.0.1\n0.0.0\n", 0},
                 {"0.0.0.2\n", 0},
                 {"0.0.0.1 extra\n", 0},
                 {"9.0.0.0\n", 0}};
    for (const Case& c : cases) {
        const std::string path = (dir.path() / "list.txt").string();
        std::ofstream(path) << c.text;
        std::string error;
        auto source = listed_addresses(*t, path, error);
        EXPECT_EQ(source != nullptr, c.pages > 0) << c.text << error;
        if (!source) continue;
        EXPECT_EQ(source->take(3, error).size(), c.pages) << c.text;
        EXPECT_NE(error.find("ends after 2"), std::string::npos);
    }
}

TEST(StampAreas, WindowScaledToThePageOrGivenInMillimetres) {
    TempDir dir;
    const auto t = templates(dir);
    InputPage a4{{0, 0, 595.2756, 841.8898}, 0}, letter{{0, 0, 612, 792}, 0},
        landscape{{0, 0, 595.2756, 841.8898}, 90};
    struct Case {
        InputPage page;
        std::vector<MmRect> given;
        std::vector<std::array<int, 4>> want;
    } cases[] = {
        {a4, {}, {{0, 0, 700, 665}}},
        // Letter is wider than the template page (the window holds no more dots) and less tall.
        {letter, {}, {{0, 0, 700, 625}}},
        {landscape, {}, {{0, 0, 700, 470}}},
        {a4,
         {{10, 20, 30, 15}, {200, 290, 50, 50}, {-3, -3, 6, 6}},
         {{33, 66, 100, 50}, {666, 966, 35, 25}, {0, 0, 10, 10}}},
        {a4, {{300, 10, 10, 10}}, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::array<int, 4>> got;
        for (const DotArea& a : pattern_areas(*t, {0, 0, 0, 0}, c.page, c.given))
            got.push_back({a.x, a.y, a.w, a.h});
        EXPECT_EQ(got, c.want) << c.page.width() << " x " << c.page.height();
    }
}

TEST(StampInk, BlackOnTheAreasIsNamedTogetherWithItsNeighbours) {
    const double dpi = 25.4;  // a pixel a millimetre
    const int w = 100, h = 100;
    std::vector<unsigned char> grey(w * h, 255);
    auto fill = [&](int x0, int y0, int x1, int y1, unsigned char v) {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) grey[static_cast<std::size_t>(y) * w + x] = v;
    };
    fill(10, 10, 20, 15, 0);    // inside the area
    fill(21, 10, 25, 15, 60);   // 1 mm beside it: the same place
    fill(60, 60, 70, 70, 0);    // outside the area
    fill(30, 30, 40, 40, 200);  // light grey: no black
    // The area: 50 x 50 mm from the corner (dots of 0.3 mm).
    const std::vector<DotArea> areas = {{0, 0, 167, 167}};
    std::vector<unsigned char> map;
    const PageInk ink = ink_over_areas(grey, w, h, dpi, areas, &map);
    ASSERT_EQ(ink.covered.size(), 1u);
    EXPECT_NEAR(ink.covered[0].x, 10, 1e-9);
    EXPECT_NEAR(ink.covered[0].y, 10, 1e-9);
    EXPECT_NEAR(ink.covered[0].w, 15, 1e-9);
    EXPECT_NEAR(ink.covered[0].h, 5, 1e-9);
    EXPECT_NEAR(ink.share, (50.0 + 20.0) / (50 * 50), 1e-3);
    ASSERT_EQ(map.size(), static_cast<std::size_t>(w * h * 3));
    EXPECT_GT(map[(12 * w + 12) * 3], map[(12 * w + 12) * 3 + 1]);  // red where black covers pattern

    EXPECT_TRUE(ink_over_areas(grey, w, h, dpi, {}, nullptr).covered.empty());
}

}  // namespace
}  // namespace dotra::stamp
