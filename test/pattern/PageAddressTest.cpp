/*
 * Checks the arithmetic that turns an address of four numbers (segment, shelf, book, page) into a
 * dot position on the pattern plane and back. Parsing and formatting cover the text side.
 * place_address and address_of_point are tested as inverses of each other for a given sheet
 * geometry, and the other cases fix the edges: segment limits, negative numbers, overflow and
 * unusable sizes. The tests share only the constant kSheet, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <climits>

#include "pattern/PageAddress.h"

namespace dotra {
namespace {

constexpr PageGeometry kSheet{700, 990, 2};

// The fourth number ends at the first character that cannot belong to it, so text behind it does
// no harm, while a missing fourth number makes the whole address invalid. A successful parse does
// not mean a usable address: the -3 accepted here is refused later by place_address.
TEST(PageAddressTest, ParsesFourNumbersAndIgnoresTheRest) {
    struct Case {
        const char* text;
        std::optional<PageAddress> expected;
    };
    const Case cases[] = {
        {"12.3.40.2", PageAddress{12, 3, 40, 2}},
        {"1.2.3.4.5", PageAddress{1, 2, 3, 4}},
        {"1.2.3.4abc", PageAddress{1, 2, 3, 4}},
        {" 1. 2.-3.+4", PageAddress{1, 2, -3, 4}},
        {"1.2.3", std::nullopt},
        {"1.2.3.", std::nullopt},
        {"1,2,3,4", std::nullopt},
        {"*.*.*.*", std::nullopt},
        {"", std::nullopt},
        {nullptr, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parse_page_address(c.text), c.expected) << (c.text ? c.text : "(null)");
    }
}

TEST(PageAddressTest, OutOfRangeNumbersSaturateInsteadOfWrapping) {
    // A wrapped value could name a small, existing book. INT_MAX keeps the number recognisably too
    // large for the placement step.
    EXPECT_EQ(parse_page_address("0.0.99999999999.0"), (PageAddress{0, 0, INT_MAX, 0}));
    EXPECT_EQ(parse_page_address("0.-99999999999.0.0"), (PageAddress{0, INT_MIN, 0, 0}));
}

TEST(PageAddressTest, AddressToPointAndBack) {
    const AddressPlacement p = place_address({0, 3, 5, 1}, kSheet);
    ASSERT_TRUE(p.ok());
    EXPECT_EQ(p.x, 7700);  // 700 * (2 * 5 + 1)
    EXPECT_EQ(p.y, 2970);  // 3 * 990
    EXPECT_EQ(address_of_point(7700, 2970, kSheet), (PageAddress{0, 3, 5, 1}));
    // One dot further left belongs to the page before: 7699 / 700 = 10, and 10 = 2 * 5 + 0, hence
    // book 5, page 0.
    EXPECT_EQ(address_of_point(7699, 2970, kSheet), (PageAddress{0, 3, 5, 0}));
}

// The grid is 48 segments wide, so segment 49 = 1 * 48 + 1 lies in column 1 of row 1, and 2303 =
// 47 * 48 + 47 is the last one.
TEST(PageAddressTest, SegmentOriginsFollowTheGridRowByRow) {
    EXPECT_EQ(segment_origin(0), (PatternPoint{0, 0}));
    EXPECT_EQ(segment_origin(12), (PatternPoint{100663296, 0}));
    EXPECT_EQ(segment_origin(49), (PatternPoint{kSegmentSize, kSegmentSize}));
    EXPECT_EQ(segment_origin(2303), (PatternPoint{47 * kSegmentSize, 47 * kSegmentSize}));

    const AddressPlacement p = place_address({49, 3, 5, 1}, kSheet);
    EXPECT_EQ(p.x, kSegmentSize + 7700);
    EXPECT_EQ(p.y, kSegmentSize + 2970);
    EXPECT_EQ(address_of_point(kSegmentSize + 7700, kSegmentSize + 2970, kSheet), (PageAddress{49, 3, 5, 1}));
}

TEST(PageAddressTest, SegmentOfPointUsesSignPreservingShifts) {
    EXPECT_EQ(segment_of(0, 0), 0);
    EXPECT_EQ(segment_of(kSegmentSize - 1, kSegmentSize), 48);
    EXPECT_EQ(segment_of(0, 48 * kSegmentSize), 2304);
    // Column -1 and row -1 give -1 + 48 * -1 = -49. A division that truncates toward zero would
    // give segment 0, which looks valid.
    EXPECT_EQ(segment_of(-1, -1), -49);
    EXPECT_LT(segment_of(-1, -kSegmentSize * 2), 0);
    // x outside the columns lands in a valid segment number of another row, so the grid test exists.
    EXPECT_EQ(segment_of(48 * kSegmentSize, 0), 48);
    EXPECT_FALSE(is_inside_segment_grid(48 * kSegmentSize, 0));
    EXPECT_FALSE(is_inside_segment_grid(-1, kSegmentSize));
    EXPECT_TRUE(is_inside_segment_grid(48 * kSegmentSize - 1, 48 * kSegmentSize - 1));
}

TEST(PageAddressTest, OffsetsMustStayInsideTheSegment) {
    // 700 * 2 * 5992 = 8388800 >= 2^23; with pages 1 and width 1 the edge is exact.
    const PageGeometry unit{1, 1, 1};
    // With width, height and pages all 1, x equals book + page and y equals shelf, so each number
    // can be put exactly on the last legal dot, 8388607, or one past it.
    EXPECT_EQ(place_address({0, 0, kSegmentSize - 1, 0}, unit).status, AddressPlacement::Status::ok);
    EXPECT_EQ(place_address({0, 0, kSegmentSize, 0}, unit).status, AddressPlacement::Status::outside_segment);
    EXPECT_EQ(place_address({0, kSegmentSize - 1, 0, 0}, unit).status, AddressPlacement::Status::ok);
    EXPECT_EQ(place_address({0, kSegmentSize, 0, 0}, unit).status, AddressPlacement::Status::outside_segment);
    EXPECT_EQ(place_address({0, 0, 0, kSegmentSize}, unit).status, AddressPlacement::Status::outside_segment);
}

TEST(PageAddressTest, HugeNumbersDoNotWrapBackIntoTheSegment) {
    // In 32 bits 700 * (2 * 1533916891) wraps to a small positive offset.
    const AddressPlacement p = place_address({0, 0, 1533916891, 0}, kSheet);
    EXPECT_EQ(p.status, AddressPlacement::Status::outside_segment);
    // This product is about 2^93, too large even for 64 bits, so wider integers alone would not be
    // enough to pass.
    EXPECT_EQ(place_address({0, INT_MAX, INT_MAX, INT_MAX}, {INT_MAX, INT_MAX, INT_MAX}).status,
              AddressPlacement::Status::outside_segment);
}

// The resulting offset cannot reveal these cases: book -1 with page 3 gives 700 * (2 * -1 + 3) =
// 700, and book 1 with page -1 gives 700 as well. The numbers themselves have to be tested.
TEST(PageAddressTest, NegativeShelfBookOrPageIsRefused) {
    for (const PageAddress& a :
         {PageAddress{1, -1, 0, 0}, PageAddress{1, 0, -1, 3}, PageAddress{1, 0, 1, -1}}) {
        EXPECT_EQ(place_address(a, kSheet).status, AddressPlacement::Status::negative_number)
            << format_page_address(a);
    }
}

TEST(PageAddressTest, RoundTripForPagesBelowPagesPerBook) {
    const PageGeometry geometries[] = {{700, 990, 2}, {493, 700, 1}, {719, 931, 3}, {1, 1, 1}};
    for (const PageGeometry& g : geometries) {
        for (int segment : {0, 47, 48, 1000, 2303}) {
            for (int shelf : {0, 1, 17}) {
                for (int book : {0, 3, 100}) {
                    for (int page = 0; page < g.pages; ++page) {
                        const PageAddress a{segment, shelf, book, page};
                        const AddressPlacement p = place_address(a, g);
                        ASSERT_TRUE(p.ok());
                        // The casts lose nothing, because the grid ends at 48 * 8388608 =
                        // 402653184, well below INT_MAX.
                        EXPECT_EQ(address_of_point(static_cast<int>(p.x), static_cast<int>(p.y), g), a)
                            << format_page_address(a) << " width " << g.width;
                    }
                }
            }
        }
    }
}

TEST(PageAddressTest, NothingIsComputedForUnusableGeometryOrPointsOffTheGrid) {
    for (const PageGeometry& g :
         {PageGeometry{0, 990, 1}, PageGeometry{700, -1, 1}, PageGeometry{700, 990, 0}}) {
        EXPECT_EQ(place_address({0, 0, 0, 0}, g).status, AddressPlacement::Status::unusable_geometry);
        EXPECT_EQ(address_of_point(100, 100, g), std::nullopt);
    }
    EXPECT_EQ(place_address({2304, 0, 0, 0}, kSheet).status, AddressPlacement::Status::invalid_segment);
    EXPECT_EQ(place_address({-1, 0, 0, 0}, kSheet).status, AddressPlacement::Status::invalid_segment);
    EXPECT_EQ(address_of_point(-1, 0, kSheet), std::nullopt);
    EXPECT_EQ(address_of_point(0, 48 * kSegmentSize, kSheet), std::nullopt);
    // segment_of yields 48 for this point, a valid number, so the refusal depends on the grid test
    // and not on the segment range.
    EXPECT_EQ(address_of_point(48 * kSegmentSize, 0, kSheet), std::nullopt);
}

TEST(PageAddressTest, RawPlacementOfSegmentOffsetsAndSectionPair) {
    // The last argument packs two numbers in base 63: 446 % 63 = 5 and 446 / 63 = 7.
    const RawPlacement r = raw_placement(49, 10, 20, 5 + 63 * 7);
    EXPECT_EQ(r.x, kSegmentSize + 10);
    EXPECT_EQ(r.y, kSegmentSize + 20);
    EXPECT_EQ(r.sx, 5);
    EXPECT_EQ(r.sy, 7);
    EXPECT_EQ(raw_placement(0, 0, 0, 0).x, 0);
    EXPECT_EQ(raw_placement(47, INT_MAX, 0, 0).x, INT_MAX);  // clamped, not wrapped
}

TEST(PageAddressTest, FormatsFourNumbers) { EXPECT_EQ(format_page_address({12, 3, 40, 2}), "12.3.40.2"); }

}  // namespace
}  // namespace dotra
