#include "pattern/read/AreaMap.h"

#include <algorithm>
#include <deque>
#include <unordered_map>

#include "pattern/read/Bands.h"

namespace dotra::read {

namespace {

constexpr int kGapReach = 60;  // grid steps over which missing dots between one area count as a gap
constexpr std::size_t kListedRegions = 20;
constexpr int kLeastRows = 48;  // grid rows a band holds at least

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
void mark_gaps(AreaMap& out, unsigned threads) {
    const int cols = out.cols, rows = out.rows;
    const std::size_t cell_count = out.cells.size();
    // Area of every cell that a decoded window covers: of the last of them by row, then column.
    std::vector<std::int32_t> cell_area(cell_count, -1);
    run_bands(rows, band_count(rows, kLeastRows, threads), [&](int first, int last, int) {
        for (int r = first; r < last; ++r)
            for (int c = 0; c < cols; ++c) {
                int a = -1;
                for (int r2 = std::min(r, rows - 6); r2 >= std::max(0, r - 5) && a < 0; --r2)
                    for (int c2 = std::min(c, cols - 6); c2 >= std::max(0, c - 5) && a < 0; --c2)
                        a = out.window_area[static_cast<std::size_t>(r2) * cols + c2];
                cell_area[static_cast<std::size_t>(r) * cols + c] = a;
            }
    });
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
void mark_failing(AreaMap& out, unsigned threads) {
    const int cols = out.cols, rows = out.rows;
    const std::size_t cell_count = out.cells.size();
    std::vector<std::uint8_t> bad(cell_count), good(cell_count);
    for (std::size_t k = 0; k < cell_count; ++k) {
        const char cell = out.cells[k];
        bad[k] = !(is_code(cell) || cell == '?' || cell == '#' || cell == 'g');
        good[k] = is_code(cell) || cell == 'g';
    }
    // Row sums of 6, then column sums of 6, in bands of rows.
    std::vector<std::uint8_t> bad6(cell_count, 0), good6(cell_count, 0);
    run_bands(rows, band_count(rows, kLeastRows, threads), [&](int first, int last, int) {
        for (int r = first; r < last; ++r)
            for (int c = 0; c + 6 <= cols; ++c) {
                int b = 0, g = 0;
                for (int i = 0; i < 6; ++i) {
                    b += bad[static_cast<std::size_t>(r) * cols + c + i];
                    g += good[static_cast<std::size_t>(r) * cols + c + i];
                }
                bad6[static_cast<std::size_t>(r) * cols + c] = static_cast<std::uint8_t>(b);
                good6[static_cast<std::size_t>(r) * cols + c] = static_cast<std::uint8_t>(g);
            }
    });
    const int window_rows = std::max(0, rows - 5);
    run_bands(window_rows, band_count(window_rows, kLeastRows, threads), [&](int first, int last, int) {
        for (int r = first; r < last; ++r)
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
    });
}

// Failing windows join the area they touch (breadth first from the decoded ones); failing windows that
// touch no decoded one form areas that do not decode at all.
void join_failing(AreaMap& out) {
    const int cols = out.cols, rows = out.rows;
    const std::size_t cell_count = out.cells.size();
    auto failing_next_to = [&](std::size_t k) {
        const int c = static_cast<int>(k % cols), r = static_cast<int>(k / cols);
        return (c + 1 < cols && out.windows[k + 1].state == WindowState::failing) ||
               (c > 0 && out.windows[k - 1].state == WindowState::failing) ||
               (r + 1 < rows && out.windows[k + cols].state == WindowState::failing) ||
               (r > 0 && out.windows[k - cols].state == WindowState::failing);
    };
    // From the decoded windows that touch a failing one (from the others the spread takes nothing).
    std::deque<std::size_t> frontier;
    for (std::size_t k = 0; k < cell_count; ++k)
        if (out.window_area[k] >= 0 && failing_next_to(k)) frontier.push_back(k);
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

// A piece of a group of failing windows: the box of its windows' top-left points and their number.
struct Piece {
    CellBox tops;
    std::size_t count = 0;
    double density() const {
        return static_cast<double>(count) / ((tops.c1 - tops.c0 + 1.0) * (tops.r1 - tops.r0 + 1.0));
    }
    // Half of its box or more: a blot, a band, the side of a frame.
    bool dense() const { return density() >= 0.5; }
};

// Splits a connected group of failing windows (top-left points) into dense pieces: a group that covers
// less than half of its box (a thin frame line round a writing area fails as a ring) is cut in two
// across its longer side, and each half in its connected parts, until every piece is dense; pieces of
// one group whose union is about as dense as they are are joined again (the two halves of one line,
// not a line and the corner of the next).
void dense_pieces(std::vector<std::pair<int, int>> points, std::vector<Piece>& out, int depth = 0) {
    Piece all;
    for (const auto& [c, r] : points) all.tops.add(c, r);
    all.count = points.size();
    if (all.dense() || depth > 24) {
        out.push_back(all);
        return;
    }
    const int w = all.tops.c1 - all.tops.c0 + 1, h = all.tops.r1 - all.tops.r0 + 1;
    const bool across_columns = w >= h;
    const int cut = across_columns ? all.tops.c0 + w / 2 : all.tops.r0 + h / 2;
    std::vector<std::uint8_t> in(static_cast<std::size_t>(w) * h, 0);
    for (const auto& [c, r] : points)
        in[static_cast<std::size_t>(r - all.tops.r0) * w + (c - all.tops.c0)] = 1;
    for (const auto& start : points) {
        std::size_t k0 =
            static_cast<std::size_t>(start.second - all.tops.r0) * w + (start.first - all.tops.c0);
        if (in[k0] != 1) continue;
        const bool side = (across_columns ? start.first : start.second) < cut;
        std::vector<std::pair<int, int>> part{start};
        in[k0] = 2;
        for (std::size_t q = 0; q < part.size(); ++q) {
            const auto [c, r] = part[q];
            const int nc[4] = {c + 1, c - 1, c, c}, nr[4] = {r, r, r + 1, r - 1};
            for (int n = 0; n < 4; ++n) {
                if (nc[n] < all.tops.c0 || nr[n] < all.tops.r0 || nc[n] > all.tops.c1 || nr[n] > all.tops.r1)
                    continue;
                if (((across_columns ? nc[n] : nr[n]) < cut) != side) continue;
                const std::size_t e =
                    static_cast<std::size_t>(nr[n] - all.tops.r0) * w + (nc[n] - all.tops.c0);
                if (in[e] != 1) continue;
                in[e] = 2;
                part.emplace_back(nc[n], nr[n]);
            }
        }
        dense_pieces(std::move(part), out, depth + 1);
    }
}

// The failing regions of one connected group of failing windows.
void add_regions(std::vector<std::pair<int, int>> points, std::vector<CellBox>& regions) {
    std::vector<Piece> pieces;
    dense_pieces(std::move(points), pieces);
    constexpr std::size_t kJoined = 64;  // pieces beyond this many are listed as they are
    for (bool joined = pieces.size() <= kJoined; joined;) {
        joined = false;
        for (std::size_t i = 0; i < pieces.size() && !joined; ++i)
            for (std::size_t j = i + 1; j < pieces.size() && !joined; ++j) {
                Piece u = pieces[i];
                u.tops.add(pieces[j].tops.c0, pieces[j].tops.r0);
                u.tops.add(pieces[j].tops.c1, pieces[j].tops.r1);
                u.count += pieces[j].count;
                if (!u.dense() || u.density() < 0.9 * std::min(pieces[i].density(), pieces[j].density()))
                    continue;
                pieces[i] = u;
                pieces.erase(pieces.begin() + static_cast<std::ptrdiff_t>(j));
                joined = true;
            }
    }
    for (const Piece& p : pieces) {
        CellBox box = p.tops;
        box.c1 += 5;  // a window covers six grid points from its top-left one
        box.r1 += 5;
        regions.push_back(box);
    }
}

// Failing windows that reach beyond the decoded windows of their area: over the null border round a
// placed area (undisplaced dots read in places as displaced ones), or over ink beside it. They are no
// windows of the area (a window half outside it does not count either), so the area's range is that of
// its code. Damage along the whole of an area's edge is therefore not reported: no window decodes there.
void drop_border_windows(AreaMap& out) {
    const int cols = out.cols, rows = out.rows;
    std::vector<CellBox> hull(out.areas.size());
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            const std::size_t k = static_cast<std::size_t>(r) * cols + c;
            if (out.window_area[k] < 0 || out.windows[k].state != WindowState::decoded) continue;
            hull[out.window_area[k]].add(c, r);
            hull[out.window_area[k]].add(c + 5, r + 5);
        }
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            const std::size_t k = static_cast<std::size_t>(r) * cols + c;
            const int a = out.window_area[k];
            if (a < 0 || out.windows[k].state != WindowState::failing || hull[a].empty()) continue;
            const CellBox& h = hull[a];
            const int left = h.c0 - c, right = c + 5 - h.c1, top = h.r0 - r, bottom = r + 5 - h.r1;
            if (std::max({left, right, top, bottom}) <= 0) continue;
            out.windows[k].state = WindowState::none;
            out.window_area[k] = -1;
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
            std::vector<std::pair<int, int>> group;
            std::deque<std::size_t> q{k};
            seen[k] = 1;
            while (!q.empty()) {
                const std::size_t m = q.front();
                q.pop_front();
                const int mc = static_cast<int>(m % cols), mr = static_cast<int>(m / cols);
                group.emplace_back(mc, mr);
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
            add_regions(std::move(group), regions[a]);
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

AreaMap map_areas(GridLetters letters, std::vector<Window> windows, unsigned threads) {
    AreaMap out;
    out.cols = letters.cols;
    out.rows = letters.rows;
    out.cells = std::move(letters.cells);
    out.windows = std::move(windows);
    group_decoded(out);
    mark_gaps(out, threads);
    mark_failing(out, threads);
    join_failing(out);
    drop_border_windows(out);
    count_areas(out);
    return out;
}

}  // namespace dotra::read
