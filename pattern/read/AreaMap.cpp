#include "pattern/read/AreaMap.h"

#include <algorithm>
#include <array>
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

// What one band finds on its own, for the steps that take all bands' findings in band order.
struct BandFindings {
    struct FirstWindow {  // a key as it first appears in the band, with the sections of that window
        PositionKey key;
        std::uint8_t sx, sy;
    };
    std::vector<FirstWindow> keys;
    std::vector<int> areas;                  // of every key
    std::vector<CellBox> hulls;              // of every key, the grid points of its decoded windows
    std::vector<std::size_t> decoded;        // of every key, its decoded windows
    std::vector<std::size_t> frontier;       // decoded windows next to a failing one
    std::vector<std::size_t> failing;        // failing windows (then those that stay, not over the border)
    std::vector<CellBox> cells;              // of every area, the grid points of its failing windows
    std::vector<std::size_t> failing_count;  // of every area
};

// The map as it is made. Its passes over the whole grid run in bands of rows (the column gaps in bands
// of columns) on the reader's threads, each band writing only its own rows or columns and keeping its
// own findings; the steps between the passes take the findings in band order (numbering the areas, the
// breadth-first spread), so the map is the same whatever the threads.
struct Mapping {
    AreaMap& out;
    const int bands;
    // The windows' states one byte each: the passes read them over the whole grid, and a Window is
    // sixteen bytes. A change is written here and to the window.
    BandVector<WindowState> state;
    BandVector<std::int32_t> cell_area;  // area of every cell that a decoded window covers
    std::vector<CellBox> hulls;          // of every area, the grid points of its decoded windows
    std::vector<BandFindings> found;

    Mapping(AreaMap& map, unsigned threads)
        : out(map),
          bands(band_count(map.rows, kLeastRows, threads)),
          state(map.cells.size()),
          cell_area(map.cells.size()),
          found(static_cast<std::size_t>(bands)) {}

    std::size_t at(int c, int r) const { return static_cast<std::size_t>(r) * out.cols + c; }
    // pass(first, last, band) for every band of the rows (or of `items` columns).
    template <class Pass>
    void in_bands(const Pass& pass) {
        run_bands(out.rows, bands, pass);
    }
    template <class Pass>
    void in_bands(int items, const Pass& pass) {
        run_bands(items, bands, pass);
    }
    void set_state(std::size_t k, WindowState s) {
        state[k] = s;
        out.windows[k].state = s;
    }
};

PositionKey key_of(const Window& w, int c, int r) {
    return {static_cast<std::int64_t>(w.x) - c, static_cast<std::int64_t>(w.y) - r, w.sx + 63 * w.sy};
}

// Areas numbered as their keys first appear by rows: the bands' keys in band order. Every band's keys
// get their numbers.
void number_areas(Mapping& m) {
    std::unordered_map<PositionKey, int, PositionKeyHash> numbers;
    for (BandFindings& band : m.found)
        for (const auto& [key, sx, sy] : band.keys) {
            const auto [it, fresh] = numbers.emplace(key, static_cast<int>(m.out.areas.size()));
            band.areas.push_back(it->second);
            if (!fresh) continue;
            Area a;
            a.sx = sx;
            a.sy = sy;
            a.tx = key.tx;
            a.ty = key.ty;
            m.out.areas.push_back(a);
        }
}

// A run of windows of one area along a row, for the box and the count of the area's windows.
struct RowRun {
    int area = -1, c0 = 0, c1 = -1;
    void add(int a, int c, int r, std::vector<CellBox>& boxes, std::vector<std::size_t>& counts) {
        if (a == area && c == c1 + 1) {
            c1 = c;
            return;
        }
        end(r, boxes, counts);
        area = a;
        c0 = c1 = c;
    }
    void end(int r, std::vector<CellBox>& boxes, std::vector<std::size_t>& counts) {
        if (area < 0) return;
        boxes[area].add(c0, r);
        boxes[area].add(c1 + 5, r + 5);
        counts[area] += static_cast<std::size_t>(c1 - c0 + 1);
        area = -1;
    }
};

// Areas of the decoded windows, by translation and sections: every band names its windows by their keys
// in the order they first appear in it (and takes the hull and the count of each key's windows).
void name_decoded(Mapping& m, int first, int last, int band) {
    AreaMap& out = m.out;
    const int cols = out.cols;
    BandFindings& found = m.found[band];
    std::unordered_map<PositionKey, int, PositionKeyHash> local;
    PositionKey last_key{0, 0, -1};
    int id = -1;
    for (int r = first; r < last; ++r) {
        RowRun run;
        for (int c = 0; c < cols; ++c) {
            const std::size_t k = m.at(c, r);
            const Window& w = out.windows[k];
            m.state[k] = w.state;
            out.window_area[k] = -1;
            if (w.state != WindowState::decoded) continue;
            const PositionKey key = key_of(w, c, r);
            if (key != last_key) {  // most windows continue the area of the one before
                last_key = key;
                const auto [it, fresh] = local.emplace(key, static_cast<int>(found.keys.size()));
                if (fresh) {
                    found.keys.push_back({key, w.sx, w.sy});
                    found.hulls.emplace_back();
                    found.decoded.push_back(0);
                }
                id = it->second;
            }
            out.window_area[k] = id;
            run.add(id, c, r, found.hulls, found.decoded);
        }
        run.end(r, found.hulls, found.decoded);
    }
}

// Whether a band's keys are numbered otherwise among all bands' than in the band.
bool renamed(const BandFindings& band) {
    for (std::size_t i = 0; i < band.areas.size(); ++i)
        if (band.areas[i] != static_cast<int>(i)) return true;
    return false;
}

// The band's windows named by their areas' numbers.
void rename_decoded(Mapping& m, int first, int last, int band) {
    const BandFindings& found = m.found[band];
    if (!renamed(found)) return;
    for (std::size_t k = m.at(0, first); k < m.at(0, last); ++k)
        if (m.out.window_area[k] >= 0) m.out.window_area[k] = found.areas[m.out.window_area[k]];
}

// Gaps along one line of cells: from one cell of code to the next of the same area.
struct GapLine {
    int last = -1, last_area = -1;
    // The cell k, at p along the line; cell_at(q) names the cell at q.
    template <class Cell>
    void step(char* cells, const std::int32_t* cell_area, int p, std::size_t k, const Cell& cell_at) {
        // Code that no decoded window covers (misread next to the damage) neither opens nor closes a gap.
        if (!is_code(cells[k]) || cell_area[k] < 0) return;
        const int a = cell_area[k];
        if (a == last_area && p - last > 1 && p - last <= kGapReach) {
            for (int q = last + 1; q < p; ++q) {
                char& gap = cells[cell_at(q)];
                if (gap == ' ' || gap == '#') gap = 'g';
                if (gap == '.') gap = '?';  // undisplaced dots amid one area: misread
            }
        }
        last = p;
        last_area = a;
    }
};

// Of every column of a row of windows, the area of the last window with one among the six that cover the
// column (from five columns before it to it), or -1.
void last_areas(const std::int32_t* windows, int cols, std::int32_t* areas) {
    int at = -1;
    for (int c = 0; c < cols; ++c) {
        if (c <= cols - 6 && windows[c] >= 0) at = c;
        areas[c] = at >= 0 && at >= c - 5 ? windows[at] : -1;
    }
}

// Gaps: missing dots (or ink) between code of one area, along a row or a column. The rows first (with
// the areas of their cells); then the columns, which see the rows' gaps.
void mark_row_gaps(Mapping& m, int first, int last) {
    const int cols = m.out.cols, rows = m.out.rows;
    char* cells = m.out.cells.data();
    const std::int32_t* window_area = m.out.window_area.data();
    std::int32_t* cell_area = m.cell_area.data();
    // last_areas of the last six rows of windows, by row modulo six.
    std::vector<std::int32_t> ring(static_cast<std::size_t>(cols) * 6);
    auto last_of = [&](int r) { return &ring[static_cast<std::size_t>(r % 6) * cols]; };
    for (int r = std::max(0, first - 5); r < std::min(first, rows - 5); ++r)
        last_areas(window_area + m.at(0, r), cols, last_of(r));
    for (int r = first; r < last; ++r) {
        if (r <= rows - 6) last_areas(window_area + m.at(0, r), cols, last_of(r));
        // Area of every cell that a decoded window covers: of the last of them by row, then column.
        std::int32_t* area = cell_area + m.at(0, r);
        std::fill(area, area + cols, -1);
        for (int r2 = std::min(r, rows - 6); r2 >= std::max(0, r - 5); --r2) {
            const std::int32_t* above = last_of(r2);
            for (int c = 0; c < cols; ++c) area[c] = area[c] >= 0 ? area[c] : above[c];
        }
        GapLine line;
        for (int c = 0; c < cols; ++c)
            line.step(cells, cell_area, c, m.at(c, r), [&](int q) { return m.at(q, r); });
    }
}

// The columns c0 to c1 (exclusive), walked row by row.
void mark_column_gaps(Mapping& m, int c0, int c1) {
    char* cells = m.out.cells.data();
    const std::int32_t* cell_area = m.cell_area.data();
    std::vector<GapLine> lines(static_cast<std::size_t>(c1 - c0));
    for (int r = 0; r < m.out.rows; ++r)
        for (int c = c0; c < c1; ++c)
            lines[c - c0].step(cells, cell_area, r, m.at(c, r), [&](int q) { return m.at(c, q); });
}

// Of a cell, whether it rules out a window of an area that does not decode (low byte: not code,
// unreadable, ink or gap) and whether it makes one (high byte: code or gap), by the cell's letter.
const std::array<std::uint16_t, 256> kFailingCell = [] {
    std::array<std::uint16_t, 256> t{};
    for (int i = 0; i < 256; ++i) {
        const char cell = static_cast<char>(i);
        const bool bad = !(is_code(cell) || cell == '?' || cell == '#' || cell == 'g');
        const bool good = is_code(cell) || cell == 'g';
        t[i] = static_cast<std::uint16_t>(bad | good << 8);
    }
    return t;
}();

// Windows of an area that do not decode: every cell code, unreadable, ink or gap, and at least one of
// them code or gap. Every band takes the windows of its rows, reading the five rows after them too.
void mark_failing(Mapping& m, int first, int last) {
    const int cols = m.out.cols, rows = m.out.rows;
    const char* cells = m.out.cells.data();
    const int window_end = std::min(last, rows - 5);
    // kFailingCell summed over the six cells from every cell along its row, for the last six rows (by
    // row modulo six); summed over the six rows from a window's, they make the window's.
    std::vector<std::uint16_t> cell(static_cast<std::size_t>(cols)), six(static_cast<std::size_t>(cols) * 6);
    for (int r = first; r < window_end + 5; ++r) {
        for (int c = 0; c < cols; ++c) cell[c] = kFailingCell[static_cast<unsigned char>(cells[m.at(c, r)])];
        std::uint16_t* sums = &six[static_cast<std::size_t>(r % 6) * cols];
        for (int c = 0; c + 6 <= cols; ++c)
            sums[c] = static_cast<std::uint16_t>(cell[c] + cell[c + 1] + cell[c + 2] + cell[c + 3] +
                                                 cell[c + 4] + cell[c + 5]);
        const int top = r - 5;  // the row of the windows whose six rows are all summed now
        if (top < first) continue;
        for (int c = 0; c + 6 <= cols; ++c) {
            const std::size_t k = m.at(c, top);
            if (m.state[k] == WindowState::decoded) continue;
            unsigned sum = 0;
            for (int j = 0; j < 6; ++j) sum += six[static_cast<std::size_t>(j) * cols + c];
            if ((sum & 0xff) == 0 && sum > 0) m.set_state(k, WindowState::failing);
        }
    }
}

// The spread of join_failing, breadth first from the windows in q.
void spread(Mapping& m, std::deque<std::size_t>& q) {
    const int cols = m.out.cols, rows = m.out.rows;
    std::vector<std::int32_t>& window_area = m.out.window_area;
    while (!q.empty()) {
        const std::size_t k = q.front();
        q.pop_front();
        const int c = static_cast<int>(k % cols), r = static_cast<int>(k / cols);
        const int nc[4] = {c + 1, c - 1, c, c}, nr[4] = {r, r, r + 1, r - 1};
        for (int n = 0; n < 4; ++n) {
            if (nc[n] < 0 || nr[n] < 0 || nc[n] >= cols || nr[n] >= rows) continue;
            const std::size_t e = m.at(nc[n], nr[n]);
            if (window_area[e] >= 0 || m.state[e] != WindowState::failing) continue;
            window_area[e] = window_area[k];
            q.push_back(e);
        }
    }
}

// The failing windows of a band, and the decoded ones that touch a failing one (from the others the
// spread takes nothing).
void list_failing(Mapping& m, int first, int last, int band) {
    const AreaMap& out = m.out;
    const int cols = out.cols, rows = out.rows;
    auto failing = [&](std::size_t k) { return m.state[k] == WindowState::failing; };
    BandFindings& found = m.found[band];
    for (int r = first; r < last; ++r)
        for (int c = 0; c < cols; ++c) {
            const std::size_t k = m.at(c, r);
            if (failing(k)) found.failing.push_back(k);
            if (out.window_area[k] < 0) continue;
            if ((c + 1 < cols && failing(k + 1)) || (c > 0 && failing(k - 1)) ||
                (r + 1 < rows && failing(k + cols)) || (r > 0 && failing(k - cols)))
                found.frontier.push_back(k);
        }
}

// Failing windows join the area they touch (breadth first from the decoded ones); failing windows that
// touch no decoded one form areas that do not decode at all. The hulls of the areas from the bands'.
void join_failing(Mapping& m) {
    AreaMap& out = m.out;
    {
        std::deque<std::size_t> frontier;
        for (const BandFindings& b : m.found)
            frontier.insert(frontier.end(), b.frontier.begin(), b.frontier.end());
        spread(m, frontier);
        // Failing windows that touch no decoded one: areas that do not decode at all.
        for (const BandFindings& b : m.found)
            for (const std::size_t k : b.failing) {
                if (out.window_area[k] >= 0) continue;
                Area a;
                a.decodes = false;
                out.window_area[k] = static_cast<int>(out.areas.size());
                out.areas.push_back(a);
                frontier.push_back(k);
                spread(m, frontier);
            }
        m.hulls.resize(out.areas.size());
        for (const BandFindings& b : m.found)
            for (std::size_t i = 0; i < b.hulls.size(); ++i) {
                CellBox& hull = m.hulls[b.areas[i]];
                hull.add(b.hulls[i].c0, b.hulls[i].r0);
                hull.add(b.hulls[i].c1, b.hulls[i].r1);
            }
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
// The windows that stay are counted, every band its own.
void drop_border_windows(Mapping& m, int first, int last, int band) {
    AreaMap& out = m.out;
    const int cols = out.cols;
    const std::size_t areas = out.areas.size();
    BandFindings& found = m.found[band];
    found.failing.clear();
    found.cells.resize(areas);
    found.failing_count.resize(areas);
    for (int r = first; r < last; ++r)
        for (int c = 0; c < cols; ++c) {
            const std::size_t k = m.at(c, r);
            const int a = out.window_area[k];
            if (a < 0 || m.state[k] == WindowState::decoded) continue;  // decoded ones are counted already
            const CellBox& h = m.hulls[a];
            const int left = h.c0 - c, right = c + 5 - h.c1, top = h.r0 - r, bottom = r + 5 - h.r1;
            if (m.state[k] == WindowState::failing && !h.empty() &&
                std::max({left, right, top, bottom}) > 0) {
                m.set_state(k, WindowState::none);
                out.window_area[k] = -1;
                continue;
            }
            ++found.failing_count[a];
            found.failing.push_back(k);
            found.cells[a].add(c, r);
            found.cells[a].add(c + 5, r + 5);
        }
}

// The connected groups of failing windows of one area each, as lists of their top-left points, in
// the order of their first windows by rows. `failing` lists the failing windows by rows.
template <class Group>
void failing_groups(const Mapping& m, const std::vector<std::size_t>& failing, const Group& take) {
    const int cols = m.out.cols, rows = m.out.rows;
    std::vector<std::uint8_t> seen(failing.size(), 0);
    auto seen_at = [&](std::size_t k) -> std::uint8_t& {
        return seen[static_cast<std::size_t>(std::lower_bound(failing.begin(), failing.end(), k) -
                                             failing.begin())];
    };
    for (std::size_t i = 0; i < failing.size(); ++i) {
        if (seen[i]) continue;
        const std::size_t k = failing[i];
        const int a = m.out.window_area[k];
        std::vector<std::pair<int, int>> group;
        std::deque<std::size_t> q{k};
        seen[i] = 1;
        while (!q.empty()) {
            const std::size_t e = q.front();
            q.pop_front();
            const int ec = static_cast<int>(e % cols), er = static_cast<int>(e / cols);
            group.emplace_back(ec, er);
            const int nc[4] = {ec + 1, ec - 1, ec, ec}, nr[4] = {er, er, er + 1, er - 1};
            for (int n = 0; n < 4; ++n) {
                if (nc[n] < 0 || nr[n] < 0 || nc[n] >= cols || nr[n] >= rows) continue;
                const std::size_t f = m.at(nc[n], nr[n]);
                if (m.state[f] != WindowState::failing || m.out.window_area[f] != a || seen_at(f)) continue;
                seen_at(f) = 1;
                q.push_back(f);
            }
        }
        take(a, std::move(group));
    }
}

// Counts, extents and the failing regions of every area, from the bands' counts.
void count_areas(Mapping& m) {
    AreaMap& out = m.out;
    auto cover = [](CellBox& box, const CellBox& part) {
        if (part.empty()) return;
        box.add(part.c0, part.r0);
        box.add(part.c1, part.r1);
    };
    for (std::size_t a = 0; a < out.areas.size(); ++a) out.areas[a].cells = m.hulls[a];
    std::vector<std::size_t> failing;
    for (const BandFindings& band : m.found) {
        for (std::size_t i = 0; i < band.decoded.size(); ++i)
            out.areas[band.areas[i]].decoded += band.decoded[i];
        for (std::size_t a = 0; a < out.areas.size(); ++a) {
            out.areas[a].failing += band.failing_count[a];
            cover(out.areas[a].cells, band.cells[a]);
        }
        failing.insert(failing.end(), band.failing.begin(), band.failing.end());
    }
    std::vector<std::vector<CellBox>> regions(out.areas.size());
    failing_groups(m, failing, [&](int a, std::vector<std::pair<int, int>> group) {
        add_regions(std::move(group), regions[a]);
    });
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
    out.window_area.resize(out.cells.size());
    Mapping m(out, threads);
    m.in_bands([&m](int first, int last, int band) { name_decoded(m, first, last, band); });
    number_areas(m);
    if (std::any_of(m.found.begin(), m.found.end(), renamed))
        m.in_bands([&m](int first, int last, int band) { rename_decoded(m, first, last, band); });
    m.in_bands([&m](int first, int last, int) { mark_row_gaps(m, first, last); });
    m.in_bands(out.cols, [&m](int first, int last, int) { mark_column_gaps(m, first, last); });
    m.in_bands([&m](int first, int last, int) { mark_failing(m, first, last); });
    m.in_bands([&m](int first, int last, int band) { list_failing(m, first, last, band); });
    join_failing(m);
    m.in_bands([&m](int first, int last, int band) { drop_border_windows(m, first, last, band); });
    count_areas(m);
    return out;
}

}  // namespace dotra::read
