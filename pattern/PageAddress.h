// Page addresses and the segment grid of the pattern plane: pure arithmetic, no output, no state.
//
// The plane is cut into 48 x 48 segments of 2^23 x 2^23 dots, numbered row by row. Each segment is
// laid out with one page geometry: rows of pages (shelves), each row holding books of `pages` pages,
// each page `width` x `height` dots. A page is named segment.shelf.book.page.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace dotra {

constexpr int kSegmentBits = 23;
constexpr int kSegmentSize = 1 << kSegmentBits;  // dots along one side of a segment
constexpr int kSegmentColumns = 48;
constexpr int kSegmentRows = 48;
constexpr int kSegmentCount = kSegmentColumns * kSegmentRows;  // valid segment numbers 0..2303

struct PageAddress {
    int segment = 0;
    int shelf = 0;
    int book = 0;
    int page = 0;
    bool operator==(const PageAddress&) const = default;
};

// Page size of a segment's layout, in dots.
struct PageGeometry {
    int width = 0;
    int height = 0;
    int pages = 1;  // pages per book
};

struct PatternPoint {
    int x = 0;
    int y = 0;
    bool operator==(const PatternPoint&) const = default;
};

// "%d.%d.%d.%d": four numbers must be read; text after the fourth is ignored. Null or fewer than four
// numbers gives nothing.
std::optional<PageAddress> parse_page_address(const char* text);

// "%d.%d.%d.%d".
std::string format_page_address(const PageAddress& address);

constexpr bool is_valid_segment(int segment) { return segment >= 0 && segment < kSegmentCount; }

// True when all three numbers are positive, so that both conversions below are defined.
constexpr bool is_usable(const PageGeometry& g) { return g.width > 0 && g.height > 0 && g.pages > 0; }

// Segment of a point, with sign-preserving shifts: (x >> 23) + 48 * (y >> 23). May lie outside 0..2303.
constexpr int segment_of(int x, int y) { return (x >> kSegmentBits) + kSegmentColumns * (y >> kSegmentBits); }

// True when the point lies inside the 48 x 48 segment grid (0 <= x, y < 48 * 2^23).
constexpr bool is_inside_segment_grid(int x, int y) {
    return x >= 0 && y >= 0 && (x >> kSegmentBits) < kSegmentColumns && (y >> kSegmentBits) < kSegmentRows;
}

// Top-left dot of a valid segment.
constexpr PatternPoint segment_origin(int segment) {
    return {(segment % kSegmentColumns) * kSegmentSize, (segment / kSegmentColumns) * kSegmentSize};
}

// Result of placing an address on its segment. The offsets are computed without overflow (64-bit,
// saturating), so an address whose offsets would not fit 32 bits is reported as outside its segment
// instead of wrapping around into it.
struct AddressPlacement {
    enum class Status { ok, negative_number, outside_segment, unusable_geometry, invalid_segment };
    Status status = Status::ok;
    std::int64_t x_offset = 0;  // width * (pages * book + page)
    std::int64_t y_offset = 0;  // height * shelf
    std::int64_t x = 0;         // segment origin + offset
    std::int64_t y = 0;
    bool ok() const { return status == Status::ok; }
};

// Address -> top-left pattern point of the page. invalid_segment: segment outside 0..2303;
// unusable_geometry: width, height or pages not positive (nothing is computed);
// negative_number: shelf, book or page below zero; outside_segment: an offset of 2^23 or more.
AddressPlacement place_address(const PageAddress& address, const PageGeometry& geometry);

// Point -> the page that contains it, laid out with the geometry of the point's segment. Nothing
// for a point outside the 48 x 48 segment grid or an unusable geometry.
std::optional<PageAddress> address_of_point(int x, int y, const PageGeometry& geometry);

// The pattern point and section pair of a raw placement (the `pattern` element): segment patseg,
// offsets patx and paty inside it, section pair patsec = sx + 63 * sy. Remainders and quotients
// truncate as in C; a point beyond the 32-bit range is clamped (and so lies outside the plane).
struct RawPlacement {
    int x = 0, y = 0;
    int sx = 0, sy = 0;
};
RawPlacement raw_placement(int patseg, int patx, int paty, int patsec);

}  // namespace dotra
