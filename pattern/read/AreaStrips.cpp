#include "pattern/read/AreaStrips.h"

#include <algorithm>
#include <string>

namespace dotra::read {

namespace {

// Bounds on the work: a strip is at most this many cells long (1400 digits and the zones) and deep, and
// only so many areas are read as strips (the largest first), whatever a picture holds.
constexpr int kMaxStripLength = 2048;
constexpr int kMaxStripDepth = 512;
constexpr std::size_t kMaxStripReads = 256;

bool may_be_strip(const CellBox& box) {
    const int w = box.c1 - box.c0 + 1, h = box.r1 - box.r0 + 1;
    return !box.empty() && std::max(w, h) <= kMaxStripLength && std::min(w, h) <= kMaxStripDepth &&
           std::max(w, h) >= 6 && std::min(w, h) >= 6;
}

}  // namespace

std::vector<Area> read_strips(std::vector<Area> areas, const std::vector<char>& cells, int cols, int rows) {
    std::vector<CellBox> code(areas.size());
    for (std::size_t k = 0; k < areas.size(); ++k) {
        const Area& a = areas[k];
        if (a.decodes) continue;
        for (int r = std::max(0, a.cells.r0); r <= std::min(rows - 1, a.cells.r1); ++r)
            for (int c = std::max(0, a.cells.c0); c <= std::min(cols - 1, a.cells.c1); ++c)
                if (is_code(cells[static_cast<std::size_t>(r) * cols + c])) code[k].add(c, r);
    }
    auto touch = [](const CellBox& x, const CellBox& y) {
        return !x.empty() && !y.empty() && x.c0 <= y.c1 + 3 && y.c0 <= x.c1 + 3 && x.r0 <= y.r1 + 3 &&
               y.r0 <= x.r1 + 3;
    };
    std::size_t reads = 0;
    for (std::size_t k = 0; k < areas.size() && reads < kMaxStripReads; ++k) {
        if (code[k].empty() || areas[k].part_of >= 0) continue;
        for (bool grown = true; grown;) {
            grown = false;
            for (std::size_t m = k + 1; m < areas.size(); ++m) {
                if (code[m].empty() || areas[m].part_of >= 0 || !touch(code[k], code[m])) continue;
                areas[m].part_of = static_cast<int>(k);
                code[k].add(code[m].c0, code[m].r0);
                code[k].add(code[m].c1, code[m].r1);
                grown = true;
            }
        }
        Area& a = areas[k];
        if (!may_be_strip(code[k])) {
            for (Area& other : areas)
                if (other.part_of == static_cast<int>(k)) other.part_of = -1;
            continue;
        }
        ++reads;
        std::vector<std::string> strip_rows;
        for (int r = code[k].r0; r <= code[k].r1; ++r) {
            std::string line;
            for (int c = code[k].c0; c <= code[k].c1; ++c) {
                const char cell = cells[static_cast<std::size_t>(r) * cols + c];
                line += is_code(cell) ? cell : ' ';
            }
            strip_rows.push_back(std::move(line));
        }
        a.strip = read_dotcode(strip_rows);
        if (!a.is_strip()) {
            // Not a strip: the pieces stay areas of their own.
            for (Area& other : areas)
                if (other.part_of == static_cast<int>(k)) other.part_of = -1;
            continue;
        }
        for (const Area& other : areas)
            if (other.part_of == static_cast<int>(k)) a.failing += other.failing;
        a.cells = code[k];
    }
    return areas;
}

}  // namespace dotra::read
