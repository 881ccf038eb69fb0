/*
 * Converts between page addresses, their text form and points of the pattern plane. Placing an
 * address multiplies its numbers by the page geometry and adds the segment's origin; the way back
 * masks off the segment and divides. Nothing is stored between calls, and failures come back as a
 * status or an empty optional.
 */
#include "pattern/PageAddress.h"

#include <cstdio>
#include <string_view>

#include "util/Scan.h"

namespace dotra {

namespace {

// A quarter of the 64-bit range leaves room to add a page number or a segment origin to a
// saturated product.
constexpr std::int64_t kSaturated = INT64_MAX / 4;

std::int64_t multiply_saturated(std::int64_t a, std::int64_t b) {
    std::int64_t product = 0;
    // A product that overflows downwards also becomes kSaturated; place_address tests for negative
    // numbers first, so the status still names the real cause.
    if (__builtin_mul_overflow(a, b, &product) || product > kSaturated) return kSaturated;
    return product;
}

}  // namespace

std::optional<PageAddress> parse_page_address(const char* text) {
    if (!text) return std::nullopt;
    std::string_view rest(text);
    PageAddress a;
    if (scan_decimal(rest, a.segment) && scan_literal(rest, ".") && scan_decimal(rest, a.shelf) &&
        scan_literal(rest, ".") && scan_decimal(rest, a.book) && scan_literal(rest, ".") &&
        scan_decimal(rest, a.page)) {
        return a;
    }
    return std::nullopt;
}

std::string format_page_address(const PageAddress& a) {
    char text[64];
    std::snprintf(text, sizeof text, "%d.%d.%d.%d", a.segment, a.shelf, a.book, a.page);
    return text;
}

AddressPlacement place_address(const PageAddress& a, const PageGeometry& g) {
    AddressPlacement p;
    if (!is_valid_segment(a.segment)) {
        p.status = AddressPlacement::Status::invalid_segment;
        return p;
    }
    if (!is_usable(g)) {
        p.status = AddressPlacement::Status::unusable_geometry;
        return p;
    }
    // With 10 pages per book, book 2 page 3 has index 23, and a width of 1000 gives x_offset
    // 23000. The page number is not held below g.pages: page 12 of book 0 gets the same place as
    // page 2 of book 1.
    const std::int64_t page_index = multiply_saturated(g.pages, a.book) + a.page;
    p.x_offset = multiply_saturated(g.width, page_index);
    p.y_offset = multiply_saturated(g.height, a.shelf);
    const PatternPoint origin = segment_origin(a.segment);
    p.x = origin.x + p.x_offset;
    p.y = origin.y + p.y_offset;
    if (a.shelf < 0 || a.book < 0 || a.page < 0) {
        p.status = AddressPlacement::Status::negative_number;
    } else if (p.x_offset >= kSegmentSize || p.y_offset >= kSegmentSize) {
        p.status = AddressPlacement::Status::outside_segment;
    }
    return p;
}

std::optional<PageAddress> address_of_point(int x, int y, const PageGeometry& g) {
    if (!is_inside_segment_grid(x, y) || !is_usable(g)) return std::nullopt;
    // The mask yields the offset inside the segment because kSegmentSize is a power of two and the
    // grid check has ruled out negative coordinates.
    const int u = x & (kSegmentSize - 1);
    const int v = y & (kSegmentSize - 1);
    const std::int64_t book_width = static_cast<std::int64_t>(g.width) * g.pages;
    PageAddress a;
    a.segment = segment_of(x, y);
    a.shelf = v / g.height;
    a.book = static_cast<int>(u / book_width);
    // For u = 23500, width 1000 and 10 pages, the book is 2 and the page is 23 - 20 = 3.
    a.page = u / g.width - a.book * g.pages;
    return a;
}

RawPlacement raw_placement(int patseg, int patx, int paty, int patsec) {
    auto clamp = [](std::int64_t v) {
        return static_cast<int>(v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : v);
    };
    RawPlacement r;
    r.x = clamp(static_cast<std::int64_t>(patseg % kSegmentColumns) * kSegmentSize + patx);
    r.y = clamp(static_cast<std::int64_t>(patseg / kSegmentColumns) * kSegmentSize + paty);
    // patsec 130 gives sx 4 and sy 2.
    r.sx = patsec % 63;
    r.sy = patsec / 63;
    return r;
}

}  // namespace dotra
