#include "pattern/read/AreaMap.h"

#include <algorithm>
#include <deque>
#include <unordered_map>
#include <unordered_set>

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

// The map as it is made: every pass but the breadth-first ones runs in bands of rows (the column pass of
// the gaps in bands of columns), each band writing only its own rows or columns and keeping its own lists
// and boxes, which are then taken in band order: so the map is the same whatever the threads.
struct Mapping {
    AreaMap& out;
    unsigned threads;
    // The windows' states one byte each: the passes read them over the whole grid, and a Window is
    // sixteen bytes. A change is written here and to the window.
    std::vector<WindowState> state;
    std::vector<CellBox> hull;  // of every area, the grid points of its decoded windows

    std::size_t at(int c, int r) const { return static_cast<std::size_t>(r) * out.cols + c; }
    int row_bands() const { return band_count(out.rows, kLeastRows, threads); }
    template <class Band>
    void in_row_bands(const Band& band) const {
        run_bands(out.rows, row_bands(), band);
    }
    void set_state(std::size_t k, WindowState s) {
        state[k] = s;
        out.windows[k].state = s;
    }
};

PositionKey key_of(const Window& w, int c, int r) {
    return {static_cast<std::int64_t>(w.x) - c, static_cast<std::int64_t>(w.y) - r, w.sx + 63 * w.sy};
}

// Areas of the decoded windows, by translation and sections, numbered as they first appear by rows: every
// band lists its keys as they first appear in it, the lists are taken in band order, then every band
// names the areas of its windows (and takes the hull of every area's windows in it).
void group_decoded(Mapping& m) {
    AreaMap& out = m.out;
    const int cols = out.cols;
    const std::size_t cell_count = out.cells.size();
    m.state.resize(cell_count);
    out.window_area.resize(cell_count);
    const int bands = m.row_bands();
    // A key with the sections of its first window.
    struct FirstWindow {
        PositionKey key;
        std::uint8_t sx, sy;
    };
    std::vector<std::vector<FirstWindow>> band_keys(static_cast<std::size_t>(bands));
    m.in_row_bands([&](int first, int last, int band) {
        std::unordered_set<PositionKey, PositionKeyHash> seen;
        PositionKey last_key{0, 0, -1};
        for (int r = first; r < last; ++r)
            for (int c = 0; c < cols; ++c) {
                const std::size_t k = m.at(c, r);
                m.state[k] = out.windows[k].state;
                if (m.state[k] != WindowState::decoded) continue;
                const PositionKey key = key_of(out.windows[k], c, r);
                if (key == last_key) continue;  // most windows continue the area of the one before
                last_key = key;
                if (seen.insert(key).second)
                    band_keys[band].push_back({key, out.windows[k].sx, out.windows[k].sy});
            }
    });
    std::unordered_map<PositionKey, int, PositionKeyHash> keys;
    for (const auto& list : band_keys)
        for (const auto& [key, sx, sy] : list) {
            if (!keys.emplace(key, static_cast<int>(out.areas.size())).second) continue;
            Area a;
            a.sx = sx;
            a.sy = sy;
            a.tx = key.tx;
            a.ty = key.ty;
            out.areas.push_back(a);
        }
    std::vector<std::vector<CellBox>> hulls(static_cast<std::size_t>(bands));
    m.in_row_bands([&](int first, int last, int band) {
        std::vector<CellBox>& hull = hulls[band];
        hull.resize(out.areas.size());
        PositionKey last_key{0, 0, -1};
        int last_area = -1;
        for (int r = first; r < last; ++r)
            for (int c = 0; c < cols; ++c) {
                const std::size_t k = m.at(c, r);
                out.window_area[k] = -1;
                if (m.state[k] != WindowState::decoded) continue;
                const PositionKey key = key_of(out.windows[k], c, r);
                if (key != last_key) last_key = key, last_area = keys.find(key)->second;
                out.window_area[k] = last_area;
                hull[last_area].add(c, r);
                hull[last_area].add(c + 5, r + 5);
            }
    });
    m.hull.resize(out.areas.size());
    for (const auto& band : hulls)
        for (std::size_t a = 0; a < band.size(); ++a)
            if (!band[a].empty()) {
                m.hull[a].add(band[a].c0, band[a].r0);
                m.hull[a].add(band[a].c1, band[a].r1);
            }
}

// Gaps along one line of cells: from one cell of code to the next of the same area.
struct GapLine {
    int last = -1, last_area = -1;
    template <class Cell>
    void step(AreaMap& out, const std::vector<std::int32_t>& cell_area, int p, std::size_t k,
              const Cell& cell_at) {
        const char cell = out.cells[k];
        // Code that no decoded window covers (misread next to the damage) neither opens nor closes a gap.
        if (!is_code(cell) || cell_area[k] < 0) return;
        const int a = cell_area[k];
        if (a == last_area && p - last > 1 && p - last <= kGapReach) {
            for (int q = last + 1; q < p; ++q) {
                char& gap = out.cells[cell_at(q)];
                if (gap == ' ' || gap == '#') gap = 'g';
                if (gap == '.') gap = '?';  // undisplaced dots amid one area: misread
            }
        }
        last = p;
        last_area = a;
    }
};

// Gaps: missing dots (or ink) between code of one area, along a row or a column. The rows first, in
// bands of rows; then the columns (which see the rows' gaps), in bands of columns walked row by row.
void mark_gaps(Mapping& m) {
    AreaMap& out = m.out;
    const int cols = out.cols, rows = out.rows;
    // Area of every cell that a decoded window covers: of the last of them by row, then column.
    std::vector<std::int32_t> cell_area(out.cells.size(), -1);
    m.in_row_bands([&](int first, int last, int) {
        for (int r = first; r < last; ++r) {
            for (int c = 0; c < cols; ++c) {
                int a = -1;
                for (int r2 = std::min(r, rows - 6); r2 >= std::max(0, r - 5) && a < 0; --r2)
                    for (int c2 = std::min(c, cols - 6); c2 >= std::max(0, c - 5) && a < 0; --c2)
                        a = out.window_area[m.at(c2, r2)];
                cell_area[m.at(c, r)] = a;
            }
            GapLine line;
            for (int c = 0; c < cols; ++c)
                line.step(out, cell_area, c, m.at(c, r), [&](int q) { return m.at(q, r); });
        }
    });
    run_bands(cols, band_count(cols, kLeastRows, m.threads), [&](int first, int last, int) {
        std::vector<GapLine> lines(static_cast<std::size_t>(last - first));
        for (int r = 0; r < rows; ++r)
            for (int c = first; c < last; ++c)
                lines[c - first].step(out, cell_area, r, m.at(c, r), [&](int q) { return m.at(c, q); });
    });
}

// Windows of an area that do not decode: every cell code, unreadable, ink or gap, and at least one of
// them code or gap.
void mark_failing(Mapping& m) {
    AreaMap& out = m.out;
    const int cols = out.cols, rows = out.rows;
    // Of every run of six cells along a row, the cells that rule a window out (low byte) and those that
    // make one (high byte); then the same summed over six rows.
    std::vector<std::uint16_t> six(out.cells.size(), 0);
    m.in_row_bands([&](int first, int last, int) {
        std::vector<std::uint16_t> row(static_cast<std::size_t>(cols));
        for (int r = first; r < last; ++r) {
            for (int c = 0; c < cols; ++c) {
                const char cell = out.cells[m.at(c, r)];
                const bool bad = !(is_code(cell) || cell == '?' || cell == '#' || cell == 'g');
                const bool good = is_code(cell) || cell == 'g';
                row[c] = static_cast<std::uint16_t>(bad | good << 8);
            }
            for (int c = 0; c + 6 <= cols; ++c)
                six[m.at(c, r)] = static_cast<std::uint16_t>(row[c] + row[c + 1] + row[c + 2] + row[c + 3] +
                                                             row[c + 4] + row[c + 5]);
        }
    });
    const int window_rows = std::max(0, rows - 5);
    run_bands(window_rows, band_count(window_rows, kLeastRows, m.threads), [&](int first, int last, int) {
        for (int r = first; r < last; ++r)
            for (int c = 0; c + 6 <= cols; ++c) {
                const std::size_t k = m.at(c, r);
                if (m.state[k] == WindowState::decoded) continue;
                unsigned sum = 0;
                for (int j = 0; j < 6; ++j) sum += six[k + static_cast<std::size_t>(j) * cols];
                if ((sum & 0xff) == 0 && sum > 0) m.set_state(k, WindowState::failing);
            }
    });
}

// Failing windows join the area they touch (breadth first from the decoded ones); failing windows that
// touch no decoded one form areas that do not decode at all.
void join_failing(Mapping& m) {
    AreaMap& out = m.out;
    const int cols = out.cols, rows = out.rows;
    auto failing = [&](std::size_t k) { return m.state[k] == WindowState::failing; };
    // The decoded windows that touch a failing one (from the others the spread takes nothing), and the
    // failing windows, by rows: every band lists its own.
    const int bands = m.row_bands();
    std::vector<std::vector<std::size_t>> band_frontier(static_cast<std::size_t>(bands)),
        band_failing(static_cast<std::size_t>(bands));
    m.in_row_bands([&](int first, int last, int band) {
        for (int r = first; r < last; ++r)
            for (int c = 0; c < cols; ++c) {
                const std::size_t k = m.at(c, r);
                if (failing(k)) band_failing[band].push_back(k);
                if (out.window_area[k] < 0) continue;
                if ((c + 1 < cols && failing(k + 1)) || (c > 0 && failing(k - 1)) ||
                    (r + 1 < rows && failing(k + cols)) || (r > 0 && failing(k - cols)))
                    band_frontier[band].push_back(k);
            }
    });
    std::deque<std::size_t> frontier;
    for (const auto& list : band_frontier) frontier.insert(frontier.end(), list.begin(), list.end());
    auto spread = [&](std::deque<std::size_t>& q) {
        while (!q.empty()) {
            const std::size_t k = q.front();
            q.pop_front();
            const int c = static_cast<int>(k % cols), r = static_cast<int>(k / cols);
            const int nc[4] = {c + 1, c - 1, c, c}, nr[4] = {r, r, r + 1, r - 1};
            for (int n = 0; n < 4; ++n) {
                if (nc[n] < 0 || nr[n] < 0 || nc[n] >= cols || nr[n] >= rows) continue;
                const std::size_t e = m.at(nc[n], nr[n]);
                if (out.window_area[e] >= 0 || !failing(e)) continue;
                out.window_area[e] = out.window_area[k];
                q.push_back(e);
            }
        }
    };
    spread(frontier);
    // Failing windows that touch no decoded one: areas that do not decode at all.
    for (const auto& list : band_failing)
        for (const std::size_t k : list) {
            if (out.window_area[k] >= 0) continue;
            Area a;
            a.decodes = false;
            out.window_area[k] = static_cast<int>(out.areas.size());
            out.areas.push_back(a);
            frontier.push_back(k);
            spread(frontier);
        }
    m.hull.resize(out.areas.size());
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

// What one band of rows finds of every area: the grid points of its windows, its windows by state, and
// its failing windows by rows.
struct BandCount {
    std::vector<CellBox> cells;
    std::vector<std::size_t> decoded, failing;
    std::vector<std::size_t> failing_windows;
};

// Failing windows that reach beyond the decoded windows of their area: over the null border round a
// placed area (undisplaced dots read in places as displaced ones), or over ink beside it. They are no
// windows of the area (a window half outside it does not count either), so the area's range is that of
// its code. Damage along the whole of an area's edge is therefore not reported: no window decodes there.
// The windows that stay are counted.
std::vector<BandCount> drop_border_windows(Mapping& m) {
    AreaMap& out = m.out;
    const int cols = out.cols;
    const std::size_t areas = out.areas.size();
    std::vector<BandCount> bands(static_cast<std::size_t>(m.row_bands()));
    m.in_row_bands([&](int first, int last, int band) {
        BandCount& count = bands[band];
        count.cells.resize(areas);
        count.decoded.resize(areas);
        count.failing.resize(areas);
        for (int r = first; r < last; ++r)
            for (int c = 0; c < cols; ++c) {
                const std::size_t k = m.at(c, r);
                const int a = out.window_area[k];
                if (a < 0) continue;
                if (m.state[k] == WindowState::decoded) {
                    ++count.decoded[a];
                } else {
                    const CellBox& h = m.hull[a];
                    const int left = h.c0 - c, right = c + 5 - h.c1, top = h.r0 - r, bottom = r + 5 - h.r1;
                    if (m.state[k] == WindowState::failing && !h.empty() &&
                        std::max({left, right, top, bottom}) > 0) {
                        m.set_state(k, WindowState::none);
                        out.window_area[k] = -1;
                        continue;
                    }
                    ++count.failing[a];
                    count.failing_windows.push_back(k);
                }
                count.cells[a].add(c, r);
                count.cells[a].add(c + 5, r + 5);
            }
    });
    return bands;
}

// Counts, extents and the failing regions of every area.
void count_areas(Mapping& m, const std::vector<BandCount>& bands) {
    AreaMap& out = m.out;
    const int cols = out.cols, rows = out.rows;
    for (const BandCount& band : bands)
        for (std::size_t a = 0; a < out.areas.size(); ++a) {
            Area& area = out.areas[a];
            area.decoded += band.decoded[a];
            area.failing += band.failing[a];
            if (band.cells[a].empty()) continue;
            area.cells.add(band.cells[a].c0, band.cells[a].r0);
            area.cells.add(band.cells[a].c1, band.cells[a].r1);
        }
    std::vector<std::uint8_t> seen(out.cells.size(), 0);
    std::vector<std::vector<CellBox>> regions(out.areas.size());
    for (const BandCount& band : bands)
        for (const std::size_t k : band.failing_windows) {
            if (seen[k]) continue;
            const int a = out.window_area[k];
            std::vector<std::pair<int, int>> group;
            std::deque<std::size_t> q{k};
            seen[k] = 1;
            while (!q.empty()) {
                const std::size_t e = q.front();
                q.pop_front();
                const int ec = static_cast<int>(e % cols), er = static_cast<int>(e / cols);
                group.emplace_back(ec, er);
                const int nc[4] = {ec + 1, ec - 1, ec, ec}, nr[4] = {er, er, er + 1, er - 1};
                for (int n = 0; n < 4; ++n) {
                    if (nc[n] < 0 || nr[n] < 0 || nc[n] >= cols || nr[n] >= rows) continue;
                    const std::size_t f = m.at(nc[n], nr[n]);
                    if (seen[f] || m.state[f] != WindowState::failing || out.window_area[f] != a) continue;
                    seen[f] = 1;
                    q.push_back(f);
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
    Mapping m{out, threads, {}, {}};
    group_decoded(m);
    mark_gaps(m);
    mark_failing(m);
    join_failing(m);
    count_areas(m, drop_border_windows(m));
    return out;
}

}  // namespace dotra::read
