// Rectangles of the pattern plane with what they stand for, found by a point: the in-memory index
// behind Ledger::lookup. A grid of 256 x 256-dot cells lists the rectangles that touch each cell, each
// with its own copy of the rectangle, so that a lookup reads one short contiguous list; rectangles that
// cover very many cells are kept apart and tested one by one.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "ledger/Ledger.h"

namespace dotra::ledger {

class LookupIndex {
  public:
    // level: the rectangles of the lowest level under a point are the answer (the ledger uses 0 for
    // controls, 1 for other elements, 2 for pages, 3 for addresses given out). (origin_x, origin_y) is the
    // pattern point at the page position (origin_x_mm, origin_y_mm) of the hit; has_position in hit says
    // whether positions apply.
    void add(std::int64_t x, std::int64_t y, std::int64_t width, std::int64_t height, int level,
             std::int64_t origin_x, std::int64_t origin_y, LookupHit hit);
    std::vector<LookupHit> find(std::int64_t x, std::int64_t y) const;
    std::size_t size() const { return entries_.size(); }

  private:
    struct Entry {
        std::int64_t origin_x, origin_y;
        LookupHit hit;
    };
    // What a cell lists: the rectangle (x0 <= x < x1, y0 <= y < y1), its level and its entry.
    struct Box {
        std::int64_t x0, y0, x1, y1;
        int level;
        std::uint32_t entry;
        bool contains(std::int64_t x, std::int64_t y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
    };
    static constexpr int kCellBits = 8;
    static constexpr std::int64_t kMaxCellsPerEntry = 1024;
    static std::uint64_t key(std::int64_t cx, std::int64_t cy) {
        return (static_cast<std::uint64_t>(cx) << 32) | static_cast<std::uint32_t>(cy);
    }

    std::vector<Entry> entries_;
    // Cell keys are regular (column and row side by side): mix them before the table's modulus.
    struct CellHash {
        std::size_t operator()(std::uint64_t k) const {
            k ^= k >> 33;
            k *= 0xff51afd7ed558ccdULL;
            k ^= k >> 33;
            return static_cast<std::size_t>(k);
        }
    };
    std::unordered_map<std::uint64_t, std::vector<Box>, CellHash> cells_;
    std::vector<Box> large_;
};

}  // namespace dotra::ledger
