/*
 * Files rectangles under the grid cells they touch and answers a point query from the one cell
 * that holds the point plus the list of oversized rectangles. Each hit is stored once in entries_,
 * while cells and large_ hold boxes with an index to it, so a query filters boxes first and copies
 * hits last. Entries are only ever appended, which keeps those indices valid.
 */
#include "ledger/LookupIndex.h"

#include <algorithm>

namespace dotra::ledger {

namespace {

constexpr double kStepMm = 0.3;

}  // namespace

void LookupIndex::add(std::int64_t x, std::int64_t y, std::int64_t width, std::int64_t height, int level,
                      std::int64_t origin_x, std::int64_t origin_y, LookupHit hit) {
    if (width <= 0 || height <= 0 || x < 0 || y < 0) return;
    const Box box{x, y, x + width, y + height, level, static_cast<std::uint32_t>(entries_.size())};
    entries_.push_back({origin_x, origin_y, std::move(hit)});
    // The last dot covered is x + width - 1, so the cell range is inclusive: x = 250 with width =
    // 10 ends at dot 259 and touches columns 0 and 1.
    const std::int64_t cx0 = x >> kCellBits, cx1 = (x + width - 1) >> kCellBits;
    const std::int64_t cy0 = y >> kCellBits, cy1 = (y + height - 1) >> kCellBits;
    if ((cx1 - cx0 + 1) * (cy1 - cy0 + 1) > kMaxCellsPerEntry) {
        large_.push_back(box);
        return;
    }
    for (std::int64_t cy = cy0; cy <= cy1; ++cy)
        for (std::int64_t cx = cx0; cx <= cx1; ++cx) cells_[key(cx, cy)].push_back(box);
}

std::vector<LookupHit> LookupIndex::find(std::int64_t x, std::int64_t y) const {
    std::vector<LookupHit> hits;
    if (x < 0 || y < 0) return hits;
    // The entries of the lowest level under the point, copied out only once that level is known.
    int best = 1 << 30;
    std::uint32_t found[16];
    std::size_t count = 0;
    std::vector<std::uint32_t> more;
    auto consider = [&](const Box& box) {
        if (!box.contains(x, y) || box.level > best) return;
        // A lower level discards what was gathered so far, while equal levels add up, so
        // overlapping rectangles of one level are all returned.
        if (box.level < best) {
            best = box.level;
            count = 0;
            more.clear();
        }
        if (count < std::size(found))
            found[count++] = box.entry;
        else
            more.push_back(box.entry);
    };
    if (auto cell = cells_.find(key(x >> kCellBits, y >> kCellBits)); cell != cells_.end())
        for (const Box& box : cell->second) consider(box);
    for (const Box& box : large_) consider(box);
    hits.reserve(count + more.size());
    auto copy = [&](std::uint32_t at) {
        const Entry& e = entries_[at];
        LookupHit& hit = hits.emplace_back(e.hit);
        if (hit.has_position) {
            // A point 10 dots right of the origin adds 3 mm to the stored position.
            hit.x_mm += static_cast<double>(x - e.origin_x) * kStepMm;
            hit.y_mm += static_cast<double>(y - e.origin_y) * kStepMm;
        }
    };
    for (std::size_t i = 0; i < count; ++i) copy(found[i]);
    for (std::uint32_t at : more) copy(at);
    return hits;
}

}  // namespace dotra::ledger
