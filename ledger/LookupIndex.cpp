#include "ledger/LookupIndex.h"

#include <algorithm>

namespace dotra::ledger {

namespace {

constexpr double kStepMm = 0.3;

}  // namespace

void LookupIndex::add(std::int64_t x, std::int64_t y, std::int64_t width, std::int64_t height, int level,
                      std::int64_t origin_x, std::int64_t origin_y, LookupHit hit) {
    if (width <= 0 || height <= 0 || x < 0 || y < 0) return;
    const auto at = static_cast<std::uint32_t>(entries_.size());
    entries_.push_back({x, y, x + width, y + height, level, origin_x, origin_y, std::move(hit)});
    const std::int64_t cx0 = x >> kCellBits, cx1 = (x + width - 1) >> kCellBits;
    const std::int64_t cy0 = y >> kCellBits, cy1 = (y + height - 1) >> kCellBits;
    if ((cx1 - cx0 + 1) * (cy1 - cy0 + 1) > kMaxCellsPerEntry) {
        large_.push_back(at);
        return;
    }
    for (std::int64_t cy = cy0; cy <= cy1; ++cy)
        for (std::int64_t cx = cx0; cx <= cx1; ++cx) cells_[key(cx, cy)].push_back(at);
}

std::vector<LookupHit> LookupIndex::find(std::int64_t x, std::int64_t y) const {
    std::vector<LookupHit> hits;
    if (x < 0 || y < 0) return hits;
    int best = 1 << 30;
    auto consider = [&](std::uint32_t at) {
        const Entry& e = entries_[at];
        if (x < e.x0 || x >= e.x1 || y < e.y0 || y >= e.y1 || e.level > best) return;
        if (e.level < best) {
            best = e.level;
            hits.clear();
        }
        LookupHit hit = e.hit;
        if (hit.has_position) {
            hit.x_mm += static_cast<double>(x - e.origin_x) * kStepMm;
            hit.y_mm += static_cast<double>(y - e.origin_y) * kStepMm;
        }
        hits.push_back(std::move(hit));
    };
    if (auto cell = cells_.find(key(x >> kCellBits, y >> kCellBits)); cell != cells_.end())
        for (std::uint32_t at : cell->second) consider(at);
    for (std::uint32_t at : large_) consider(at);
    return hits;
}

}  // namespace dotra::ledger
