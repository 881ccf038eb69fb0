#include "pattern/read/AreaStrips.h"

#include <algorithm>
#include <cstdlib>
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

constexpr int kMaxErasedRun = 64;  // cells along a strip between two of its pieces (ecc15's parity and more)

// The rectangle of cells of a box as strip rows, letters where there is code, blank elsewhere.
std::vector<std::string> strip_rows(const CellBox& box, const std::vector<char>& cells, int cols) {
    std::vector<std::string> rows;
    for (int r = box.r0; r <= box.r1; ++r) {
        std::string line;
        for (int c = box.c0; c <= box.c1; ++c) {
            const char cell = cells[static_cast<std::size_t>(r) * cols + c];
            line += is_code(cell) ? cell : ' ';
        }
        rows.push_back(std::move(line));
    }
    return rows;
}

// Two pieces of one strip with a stretch between them where the dots are gone (erased, or blank in
// printing): the same rows (of a horizontal strip) or columns (of a vertical one), one after the other.
bool in_line(const CellBox& x, const CellBox& y) {
    auto along = [](int a0, int a1, int b0, int b1) {
        const int gap = std::max(a0, b0) - std::min(a1, b1) - 1;
        return gap > 3 && gap <= kMaxErasedRun;
    };
    auto across = [](int a0, int a1, int b0, int b1) {
        return std::abs(a0 - b0) <= 2 && std::abs(a1 - b1) <= 2;
    };
    return (across(x.r0, x.r1, y.r0, y.r1) && along(x.c0, x.c1, y.c0, y.c1)) ||
           (across(x.c0, x.c1, y.c0, y.c1) && along(x.r0, x.r1, y.r0, y.r1));
}

// Pieces of a strip that do not read alone are read together with the pieces in line with them, the
// cells between them unread (erasures, which the parity restores up to its limit). Taken only when the
// whole reads: otherwise the pieces stay as they were.
void join_pieces_in_line(std::vector<Area>& areas, const std::vector<CellBox>& code,
                         const std::vector<char>& cells, int cols, std::size_t& reads) {
    auto piece = [&](std::size_t k) {
        return !code[k].empty() && !areas[k].decodes && areas[k].part_of < 0 && !areas[k].strip.ok();
    };
    for (std::size_t k = 0; k < areas.size() && reads < kMaxStripReads; ++k) {
        if (!piece(k)) continue;
        CellBox box = code[k];
        std::vector<std::size_t> joined;
        for (bool grown = true; grown && joined.size() < 16;) {
            grown = false;
            for (std::size_t m = 0; m < areas.size(); ++m) {
                if (m == k || !piece(m) || std::find(joined.begin(), joined.end(), m) != joined.end() ||
                    !in_line(box, code[m]))
                    continue;
                CellBox grown_box = box;
                grown_box.add(code[m].c0, code[m].r0);
                grown_box.add(code[m].c1, code[m].r1);
                if (!may_be_strip(grown_box)) continue;
                box = grown_box;
                joined.push_back(m);
                grown = true;
            }
        }
        if (joined.empty()) continue;
        ++reads;
        DotcodeMessageReading whole = read_dotcode(strip_rows(box, cells, cols));
        if (!whole.ok()) continue;
        Area& a = areas[k];
        if (!a.is_strip()) a.failing = 0;
        a.strip = std::move(whole);
        a.cells = box;
        for (const std::size_t m : joined) {
            for (Area& other : areas)
                if (other.part_of == static_cast<int>(m)) other.part_of = static_cast<int>(k);
            areas[m].part_of = static_cast<int>(k);
            a.failing += areas[m].failing;
        }
    }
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
        a.strip = read_dotcode(strip_rows(code[k], cells, cols));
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
    join_pieces_in_line(areas, code, cells, cols, reads);
    return areas;
}

}  // namespace dotra::read
