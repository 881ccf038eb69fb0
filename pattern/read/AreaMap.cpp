#include "pattern/read/AreaMap.h"

#include <algorithm>
#include <deque>
#include <unordered_map>

namespace dotra::read {

namespace {

constexpr int kGapReach = 60;  // grid steps over which missing dots between one area count as a gap
constexpr std::size_t kListedRegions = 20;

struct PositionKey {
    std::int64_t tx, ty;
    int sections;
    bool operator==(const PositionKey&) const = default;
};
struct PositionKeyHash {
    std::size_t operator()(const PositionKey& k) const {
        return std::hash<std::int64_t>()(k.tx * 1000003 + k.ty) ^ static_cast<std::size_t>(k.sections) * 7919;
    }
};

// Areas of the decoded windows, by translation and sections.
void group_decoded(AreaMap& out) {
    const int cols = out.cols, rows = out.rows;
    out.window_area.assign(out.cells.size(), -1);
    std::unordered_map<PositionKey, int, PositionKeyHash> keys;
    PositionKey last_key{0, 0, -1};
    int last_area = -1;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            const std::size_t k = static_cast<std::size_t>(r) * cols + c;
            if (out.windows[k].state != WindowState::decoded) continue;
            const Window& w = out.windows[k];
            const PositionKey key{static_cast<std::int64_t>(w.x) - c, static_cast<std::int64_t>(w.y) - r,
                                  w.sx + 63 * w.sy};
            if (last_area >= 0 && key == last_key) {  // most windows continue the area of the one before
                out.window_area[k] = last_area;
                continue;
            }
            auto [it, fresh] = keys.emplace(key, static_cast<int>(out.areas.size()));
            if (fresh) {
                Area a;
                a.sx = w.sx;
                a.sy = w.sy;
                a.tx = key.tx;
                a.ty = key.ty;
                out.areas.push_back(a);
            }
            out.window_area[k] = it->second;
            last_key = key;
            last_area = it->second;
        }
}

// Gaps: missing dots (or ink) between code of one area, along a row or a column.
void mark_gaps(AreaMap& out) {
    const int cols = out.cols, rows = out.rows;
    const std::size_t cell_count = out.cells.size();
    // Area of every cell that a decoded window covers (the last one painted wins).
    std::vector<std::int32_t> cell_area(cell_count, -1);
    for (int r = 0; r + 6 <= rows; ++r)
        for (int c = 0; c + 6 <= cols; ++c) {
            const int a = out.window_area[static_cast<std::size_t>(r) * cols + c];
            if (a < 0) continue;
            for (int j = 0; j < 6; ++j)
                for (int i = 0; i < 6; ++i) cell_area[static_cast<std::size_t>(r + j) * cols + c + i] = a;
        }
    auto mark_lines = [&](int lines, int length, auto index) {
        for (int line = 0; line < lines; ++line) {
            int last = -1, last_area = -1;
            for (int p = 0; p < length; ++p) {
                const std::size_t k = index(line, p);
                const char cell = out.cells[k];
                // Code that no decoded window covers (misread next to the damage) neither opens nor
                // closes a gap.
                if (!is_code(cell) || cell_area[k] < 0) continue;
                const int a = cell_area[k];
                if (a == last_area && p - last > 1 && p - last <= kGapReach) {
                    for (int q = last + 1; q < p; ++q) {
                        char& gap = out.cells[index(line, q)];
                        if (gap == ' ' || gap == '#') gap = 'g';
                        if (gap == '.') gap = '?';  // undisplaced dots amid one area: misread
                    }
                }
                last = p;
                last_area = a;
            }
        }
    };
    mark_lines(rows, cols, [&](int line, int p) { return static_cast<std::size_t>(line) * cols + p; });
    mark_lines(cols, rows, [&](int line, int p) { return static_cast<std::size_t>(p) * cols + line; });
}

// Windows of an area that do not decode: every cell code, unreadable, ink or gap, and at least one of
// them code or gap.
void mark_failing(AreaMap& out) {
    const int cols = out.cols, rows = out.rows;
    const std::size_t cell_count = out.cells.size();
    std::vector<std::uint8_t> bad(cell_count), good(cell_count);
    for (std::size_t k = 0; k < cell_count; ++k) {
        const char cell = out.cells[k];
        bad[k] = !(is_code(cell) || cell == '?' || cell == '#' || cell == 'g');
        good[k] = is_code(cell) || cell == 'g';
    }
    // Row sums of 6, then column sums of 6.
    std::vector<std::uint8_t> bad6(cell_count, 0), good6(cell_count, 0);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c + 6 <= cols; ++c) {
            int b = 0, g = 0;
            for (int i = 0; i < 6; ++i) {
                b += bad[static_cast<std::size_t>(r) * cols + c + i];
                g += good[static_cast<std::size_t>(r) * cols + c + i];
            }
            bad6[static_cast<std::size_t>(r) * cols + c] = static_cast<std::uint8_t>(b);
            good6[static_cast<std::size_t>(r) * cols + c] = static_cast<std::uint8_t>(g);
        }
    for (int r = 0; r + 6 <= rows; ++r)
        for (int c = 0; c + 6 <= cols; ++c) {
            const std::size_t k = static_cast<std::size_t>(r) * cols + c;
            if (out.windows[k].state == WindowState::decoded) continue;
            int b = 0, g = 0;
            for (int j = 0; j < 6; ++j) {
                b += bad6[k + static_cast<std::size_t>(j) * cols];
                g += good6[k + static_cast<std::size_t>(j) * cols];
            }
            if (b == 0 && g > 0) out.windows[k].state = WindowState::failing;
        }
}

// Failing windows join the area they touch (breadth first from the decoded ones); failing windows that
// touch no decoded one form areas that do not decode at all.
void join_failing(AreaMap& out) {
    const int cols = out.cols, rows = out.rows;
    const std::size_t cell_count = out.cells.size();
    std::deque<std::size_t> frontier;
    for (std::size_t k = 0; k < cell_count; ++k)
        if (out.window_area[k] >= 0) frontier.push_back(k);
    auto spread = [&](std::deque<std::size_t>& q) {
        while (!q.empty()) {
            const std::size_t k = q.front();
            q.pop_front();
            const int c = static_cast<int>(k % cols), r = static_cast<int>(k / cols);
            const int nc[4] = {c + 1, c - 1, c, c}, nr[4] = {r, r, r + 1, r - 1};
            for (int n = 0; n < 4; ++n) {
                if (nc[n] < 0 || nr[n] < 0 || nc[n] >= cols || nr[n] >= rows) continue;
                const std::size_t m = static_cast<std::size_t>(nr[n]) * cols + nc[n];
                if (out.window_area[m] >= 0 || out.windows[m].state != WindowState::failing) continue;
                out.window_area[m] = out.window_area[k];
                q.push_back(m);
            }
        }
    };
    spread(frontier);
    // Failing windows that touch no decoded one: areas that do not decode at all.
    for (std::size_t k = 0; k < cell_count; ++k) {
        if (out.windows[k].state != WindowState::failing || out.window_area[k] >= 0) continue;
        Area a;
        a.decodes = false;
        out.window_area[k] = static_cast<int>(out.areas.size());
        out.areas.push_back(a);
        frontier.push_back(k);
        spread(frontier);
    }
}

// Counts, extents and the failing regions of every area.
void count_areas(AreaMap& out) {
    const int cols = out.cols, rows = out.rows;
    const std::size_t cell_count = out.cells.size();
    std::vector<std::uint8_t> seen(cell_count, 0);
    std::vector<std::vector<CellBox>> regions(out.areas.size());
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            const std::size_t k = static_cast<std::size_t>(r) * cols + c;
            const int a = out.window_area[k];
            if (a < 0) continue;
            Area& area = out.areas[a];
            area.cells.add(c, r);
            area.cells.add(c + 5, r + 5);
            if (out.windows[k].state == WindowState::decoded) {
                ++area.decoded;
                continue;
            }
            ++area.failing;
            if (seen[k]) continue;
            CellBox box;
            std::deque<std::size_t> q{k};
            seen[k] = 1;
            while (!q.empty()) {
                const std::size_t m = q.front();
                q.pop_front();
                const int mc = static_cast<int>(m % cols), mr = static_cast<int>(m / cols);
                box.add(mc, mr);
                box.add(mc + 5, mr + 5);
                const int nc[4] = {mc + 1, mc - 1, mc, mc}, nr[4] = {mr, mr, mr + 1, mr - 1};
                for (int n = 0; n < 4; ++n) {
                    if (nc[n] < 0 || nr[n] < 0 || nc[n] >= cols || nr[n] >= rows) continue;
                    const std::size_t e = static_cast<std::size_t>(nr[n]) * cols + nc[n];
                    if (seen[e] || out.windows[e].state != WindowState::failing || out.window_area[e] != a)
                        continue;
                    seen[e] = 1;
                    q.push_back(e);
                }
            }
            regions[a].push_back(box);
        }
    for (std::size_t a = 0; a < out.areas.size(); ++a) {
        auto& list = regions[a];
        std::sort(list.begin(), list.end(), [](const CellBox& x, const CellBox& y) {
            return (x.c1 - x.c0 + 1) * (x.r1 - x.r0 + 1) > (y.c1 - y.c0 + 1) * (y.r1 - y.r0 + 1);
        });
        out.areas[a].failing_region_count = list.size();
        if (list.size() > kListedRegions) list.resize(kListedRegions);
        out.areas[a].failing_regions = std::move(list);
    }
}

}  // namespace

void CellBox::add(int c, int r) {
    if (empty()) {
        c0 = c1 = c;
        r0 = r1 = r;
        return;
    }
    c0 = std::min(c0, c);
    c1 = std::max(c1, c);
    r0 = std::min(r0, r);
    r1 = std::max(r1, r);
}

AreaMap map_areas(GridLetters letters, std::vector<Window> windows) {
    AreaMap out;
    out.cols = letters.cols;
    out.rows = letters.rows;
    out.cells = std::move(letters.cells);
    out.windows = std::move(windows);
    group_decoded(out);
    mark_gaps(out);
    mark_failing(out);
    join_failing(out);
    count_areas(out);
    return out;
}

}  // namespace dotra::read
