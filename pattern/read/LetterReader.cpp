#include "pattern/read/LetterReader.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <utility>
#include <vector>

#include "pattern/read/Bands.h"

namespace dotra::read {

namespace {

// The displaced letter of the axis a dot moved furthest along.
char dominant_letter(double du, double dv) {
    if (std::fabs(du) > std::fabs(dv)) return du > 0 ? 'r' : 'l';
    return dv > 0 ? 'd' : 'u';
}

// Grid coordinates of every dot through its tile's grid, in the order of PageDots::order.
struct GridCoordinates {
    double u, v;
};
using DotIndices = BandVector<GridCoordinates>;

DotIndices dot_indices(const PageDots& pd, const PageGrid& grid, unsigned threads) {
    DotIndices out(pd.order.size());
    const int tiles = static_cast<int>(grid.tiles.size());
    run_bands(tiles, band_count(tiles, 8, threads), [&](int first, int last, int) {
        for (int t = first; t < last; ++t) {
            const Lattice& l = grid.tiles[static_cast<std::size_t>(t)];
            const auto [ids, n] = pd.tile_dots(static_cast<std::size_t>(t));
            const std::size_t start = pd.starts[static_cast<std::size_t>(t)];
            for (std::size_t k = 0; k < n; ++k) {
                const Dot& d = pd.dots[ids[k]];
                const auto [u, v] = l.index(d.x, d.y);
                out[start + k] = {u, v};
            }
        }
    });
    return out;
}

constexpr int kBand = 32;  // grid steps over which a grid line's offset is taken as constant

// Where the dots on a grid line sit across it, on average, band by band along the line. A renderer
// that puts dots on whole pixels moves every dot of a grid line by the same fraction of a pixel (the
// rounding of the line's position); displaced dots then seem displaced less, or more, than printed,
// and a dot moved along one axis may look moved along both. Taking the line's own offset away leaves
// each dot's displacement as printed. In a scan the offsets are the grid fit's small local errors.
struct LineOffsets {
    int cols = 0, rows = 0, col_bands = 0, row_bands = 0;
    std::vector<double> column, row;  // by (column, band of rows) and (row, band of columns)
    // The dots scatter about their lines as much as the lines are offset: the offsets are as likely
    // the dots' own scatter (a screen breaking dots into fragments) as the lines'.
    bool uncertain = false;

    double across_column(int c, int r) const {
        return column.empty() ? 0 : column[static_cast<std::size_t>(c) * row_bands + r / kBand];
    }
    double across_row(int c, int r) const {
        return row.empty() ? 0 : row[static_cast<std::size_t>(r) * col_bands + c / kBand];
    }
};

// Sums of the dots' positions across their lines, band by band of every line.
struct LineSums {
    std::vector<double> sum, squares;
    std::vector<int> count;
    void resize(std::size_t n) { sum.assign(n, 0), squares.assign(n, 0), count.assign(n, 0); }
    void add(std::size_t k, double x) { sum[k] += x, squares[k] += x * x, ++count[k]; }
};

// The offsets of the lines from the sums of their dots' positions across them, each mean drawn towards
// zero by as much as its dots' scatter makes it uncertain: the scatter of single dots (a dot broken into
// fragments, noise) against the spread of the lines' true offsets (whole-pixel rounding), both measured
// over the page. Where the lines lie on whole pixels the means stand; where the dots scatter about lines
// that lie true, a few dots' mean is mostly their scatter and is taken back.
std::vector<double> shrunk_means(const LineSums& s, double& weight) {
    constexpr int kLeast = 4;  // dots a line needs for an offset of its own
    double within = 0, spread = 0;
    long long within_n = 0, lines = 0;
    for (std::size_t b = 0; b < s.sum.size(); ++b) {
        if (s.count[b] < kLeast) continue;
        within += s.squares[b] - s.sum[b] * s.sum[b] / s.count[b];
        within_n += s.count[b] - 1;
    }
    const double scatter = within_n > 0 ? within / within_n : 0;  // variance of one dot about its line
    for (std::size_t b = 0; b < s.sum.size(); ++b) {
        if (s.count[b] < kLeast) continue;
        const double mean = s.sum[b] / s.count[b];
        spread += mean * mean - scatter / s.count[b];
        ++lines;
    }
    // Variance of the lines' own offsets, at least a tenth of a dot's scatter.
    const double variance = lines > 0 ? std::max(0.1 * scatter, spread / lines) : 0;
    weight = variance > 0 ? scatter / variance : 0;
    std::vector<double> out(s.sum.size(), 0);
    for (std::size_t b = 0; b < s.sum.size(); ++b)
        if (s.count[b] >= kLeast) out[b] = s.sum[b] / (s.count[b] + weight);
    return out;
}

LineOffsets line_offsets(const PageGrid& grid, const DotIndices& indices) {
    LineOffsets o;
    o.cols = grid.cols, o.rows = grid.rows;
    o.col_bands = (grid.cols + kBand - 1) / kBand;
    o.row_bands = (grid.rows + kBand - 1) / kBand;
    LineSums columns, rows;
    columns.resize(static_cast<std::size_t>(grid.cols) * o.row_bands);
    rows.resize(static_cast<std::size_t>(grid.rows) * o.col_bands);
    for (const auto [u, v] : indices) {
        const int i = static_cast<int>(std::lround(u)), j = static_cast<int>(std::lround(v));
        const int c = i - grid.i0, r = j - grid.j0;
        if (c < 0 || r < 0 || c >= grid.cols || r >= grid.rows) continue;
        const double du = u - i, dv = v - j, au = std::fabs(du), av = std::fabs(dv);
        // Dots clearly displaced along one axis lie on the line of the other.
        if (av > 0.6 * kDotOffset && av < 0.32 && au < 0.5 * av)
            columns.add(static_cast<std::size_t>(c) * o.row_bands + r / kBand, du);
        if (au > 0.6 * kDotOffset && au < 0.32 && av < 0.5 * au)
            rows.add(static_cast<std::size_t>(r) * o.col_bands + c / kBand, dv);
    }
    double column_weight = 0, row_weight = 0;
    o.column = shrunk_means(columns, column_weight);
    o.row = shrunk_means(rows, row_weight);
    o.uncertain = std::max(column_weight, row_weight) > 0.5;
    return o;
}

// Every dot to the grid point nearest it. `nearest` gets the displaced letter nearest to each
// undisplaced dot.
void place_dots(const GreyImage& image, const PageDots& pd, const PageGrid& grid, const DotIndices& indices,
                const LineOffsets& offsets, std::vector<char>& cells, std::vector<char>& nearest,
                unsigned threads) {
    const int cols = grid.cols, rows = grid.rows;
    const std::vector<Dot>& dots = pd.dots;
    const double edge = 1.2 * grid.pitch;
    // Each dot's grid point and displacement, in bands of tiles; then the cells in the page's order.
    struct Placed {
        std::int64_t cell;  // -1: left out
        double du, dv;
    };
    BandVector<Placed> placed(indices.size());
    const int tiles = static_cast<int>(grid.tiles.size());
    run_bands(tiles, band_count(tiles, 8, threads), [&](int first, int last, int) {
        for (std::size_t t = static_cast<std::size_t>(first); t < static_cast<std::size_t>(last); ++t) {
            const Lattice& l = grid.tiles[t];
            const std::size_t n = pd.tile_dots(t).second, start = pd.starts[t];
            for (std::size_t k = 0; k < n; ++k) {
                const auto [u, v] = indices[start + k];
                const int i = static_cast<int>(std::lround(u)), j = static_cast<int>(std::lround(v));
                placed[start + k].cell = -1;
                // The edge of the picture cuts dots and moves what is left of them: grid points near it
                // are left out, whatever their dots.
                const auto [gx, gy] = l.point(i, j);
                if (gx < edge || gy < edge || gx > image.width - edge || gy > image.height - edge) continue;
                const int c = i - grid.i0, r = j - grid.j0;
                if (c < 0 || r < 0 || c >= cols || r >= rows) continue;
                const double bu = offsets.across_column(c, r), bv = offsets.across_row(c, r);
                placed[start + k] = {static_cast<std::int64_t>(r) * cols + c, u - i - bu, v - j - bv};
            }
        }
    });
    // A cell's letter: of its one dot, or (dots coming in the page's order) of the two halves of one
    // dot that noise split, merged; two dots apart, or any with a dot far from where dots belong, are
    // a misprint. Cells of one dot, almost all of them, are set in bands; the others after, in order.
    std::vector<std::uint8_t> count(cells.size(), 0);  // dots in the cell, up to 2
    const int bands = band_count(tiles, 8, threads);
    auto dots_of_band = [&](int first, int last) {
        return std::pair(pd.starts[static_cast<std::size_t>(first)],
                         pd.starts[static_cast<std::size_t>(last)]);
    };
    run_bands(tiles, bands, [&](int first, int last, int) {
        const auto [from, to] = dots_of_band(first, last);
        for (std::size_t k = from; k < to; ++k) {
            if (placed[k].cell < 0) continue;
            std::atomic_ref<std::uint8_t> n(count[static_cast<std::size_t>(placed[k].cell)]);
            for (std::uint8_t seen = n.load(std::memory_order_relaxed);
                 seen < 2 && !n.compare_exchange_weak(seen, seen + 1, std::memory_order_relaxed);) {
            }
        }
    });
    auto set_letter = [&](std::size_t cell_index, double du, double dv) {
        const char letter = classify(du, dv);
        cells[cell_index] = letter;
        if (letter == '.') nearest[cell_index] = dominant_letter(du, dv);
    };
    std::vector<std::vector<std::uint32_t>> shared(static_cast<std::size_t>(bands));  // dots of shared cells
    run_bands(tiles, bands, [&](int first, int last, int band) {
        const auto [from, to] = dots_of_band(first, last);
        for (std::size_t k = from; k < to; ++k) {
            const Placed& p = placed[k];
            if (p.cell < 0) continue;
            if (count[static_cast<std::size_t>(p.cell)] == 1)
                set_letter(static_cast<std::size_t>(p.cell), p.du, p.dv);
            else
                shared[static_cast<std::size_t>(band)].push_back(static_cast<std::uint32_t>(k));
        }
    });
    std::vector<std::int32_t> first_dot(cells.size(), -1);
    for (const auto& band : shared)
        for (const std::uint32_t k : band) {
            const Placed& p = placed[k];
            const std::uint32_t id = pd.order[k];
            const Dot& d = dots[id];
            // The lattice of the dot's tile: the tile whose dots in PageDots::order hold k.
            const auto tile = std::upper_bound(pd.starts.begin(), pd.starts.end(), k) - pd.starts.begin() - 1;
            const Lattice& l = grid.tiles[static_cast<std::size_t>(tile)];
            const std::size_t cell_index = static_cast<std::size_t>(p.cell);
            char& cell = cells[cell_index];
            double du = p.du, dv = p.dv;
            if (cell != ' ') {
                const std::int32_t first = first_dot[cell_index];
                if (first < 0 || cell == '?') {
                    cell = '?';
                    continue;
                }
                const Dot& e = dots[static_cast<std::size_t>(first)];
                if (std::hypot(e.x - d.x, e.y - d.y) > 0.35 * grid.pitch) {
                    cell = '?';
                    continue;
                }
                const double w = e.mass + d.mass;
                const auto [mu, mv] =
                    l.index((e.x * e.mass + d.x * d.mass) / w, (e.y * e.mass + d.y * d.mass) / w);
                const int c = static_cast<int>(cell_index % cols), r = static_cast<int>(cell_index / cols);
                const int i = c + grid.i0, j = r + grid.j0;
                du = mu - i - offsets.across_column(c, r), dv = mv - j - offsets.across_row(c, r);
                first_dot[cell_index] = -1;
            } else {
                first_dot[cell_index] = static_cast<std::int32_t>(id);
            }
            set_letter(cell_index, du, dv);
        }
}

// A grid point without a dot amid code: look again for a faint dot there, with a threshold of its own
// (half-way to its darkest pixel), as a blurred or badly lit dot can stay above the block's.
void find_faint_dots(const GreyImage& image, const Thresholds& thresholds, const PageGrid& grid,
                     std::vector<char>& cells) {
    const int cols = grid.cols, rows = grid.rows;
    const int reach = std::max(1, static_cast<int>(0.42 * grid.pitch));
    for (int r = 1; r + 1 < rows; ++r)
        for (int c = 1; c + 1 < cols; ++c) {
            const std::size_t k = static_cast<std::size_t>(r) * cols + c;
            if (cells[k] != ' ') continue;
            const int around = is_code(cells[k - 1]) + is_code(cells[k + 1]) + is_code(cells[k - cols]) +
                               is_code(cells[k + cols]);
            if (around < 2) continue;
            const auto [x, y] = grid.pixel_of(c, r);
            const int px = static_cast<int>(x), py = static_cast<int>(y);
            if (px - reach < 0 || py - reach < 0 || px + reach >= image.width || py + reach >= image.height)
                continue;
            const std::size_t b =
                static_cast<std::size_t>(py / thresholds.block) * thresholds.bx + px / thresholds.block;
            const int white = thresholds.white[b], limit = thresholds.ink[b];
            if (limit == 0) continue;
            int darkest = 255;
            for (int yy = py - reach; yy <= py + reach; ++yy)
                for (int xx = px - reach; xx <= px + reach; ++xx)
                    darkest = std::min<int>(darkest, image.at(xx, yy));
            // Faint, but clearly more than the paper's grain: a third of the way to the block's ink.
            if (white - darkest < std::max(kMinContrast / 2, (white - limit) * 2 / 3)) continue;
            const double half = (white + darkest) / 2.0;
            double w = 0, sx = 0, sy = 0;
            for (int yy = py - reach; yy <= py + reach; ++yy)
                for (int xx = px - reach; xx <= px + reach; ++xx) {
                    const double ink = half - image.at(xx, yy);
                    if (ink <= 0) continue;
                    w += ink, sx += ink * (xx + 0.5), sy += ink * (yy + 0.5);
                }
            if (w <= 0) continue;
            const Lattice* l = grid.lattice_at(sx / w, sy / w);
            const auto [u, v] = l->index(sx / w, sy / w);
            const double du = u - (c + grid.i0), dv = v - (r + grid.j0);
            const char letter = classify(du, dv);
            if (letter == '.' || letter == '?') continue;  // faint and undisplaced: not sure enough
            cells[k] = letter;
        }
}

// Ink where a dot should be; undisplaced dots amid code (a misread, not a frame).
void mark_ink_and_misreads(const GreyImage& image, const Thresholds& thresholds, const PageGrid& grid,
                           const std::vector<char>& nearest, std::vector<char>& cells, unsigned threads) {
    const int cols = grid.cols, rows = grid.rows;
    const double edge = 1.2 * grid.pitch;
    std::vector<std::uint8_t> undisplaced(cells.size());
    for (std::size_t k = 0; k < cells.size(); ++k) undisplaced[k] = cells[k] == '.';
    // Every cell is judged by the picture and the cells as placed: in bands of rows.
    run_bands(rows, band_count(rows, 48, threads), [&](int first, int last, int) {
        for (int r = first; r < last; ++r)
            for (int c = 0; c < cols; ++c) {
                char& cell = cells[static_cast<std::size_t>(r) * cols + c];
                if (cell == ' ') {
                    const auto [x, y] = grid.pixel_of(c, r);
                    const int px = static_cast<int>(x), py = static_cast<int>(y);
                    if (x >= edge && y >= edge && x <= image.width - edge && y <= image.height - edge) {
                        const int limit = thresholds.at(px, py);
                        const std::size_t b =
                            static_cast<std::size_t>(py / thresholds.block) * thresholds.bx +
                            px / thresholds.block;
                        if ((limit > 0 && image.at(px, py) < limit) ||
                            (limit == 0 && thresholds.white[b] < 128 && image.at(px, py) < 128))
                            cell = '#';
                    }
                } else if (cell == '.') {
                    // Undisplaced dots come in frames: lines along the edges of areas. One that is not on
                    // such a line (eight or more in a row or column) is a code dot displaced less than it
                    // should be.
                    auto dot_at = [&](int c2, int r2) {
                        return c2 >= 0 && r2 >= 0 && c2 < cols && r2 < rows &&
                               undisplaced[static_cast<std::size_t>(r2) * cols + c2];
                    };
                    auto run = [&](int dc, int dr) {
                        int n = 1;
                        for (int k = 1; k < 8 && dot_at(c + k * dc, r + k * dr); ++k) ++n;
                        for (int k = 1; k < 8 && dot_at(c - k * dc, r - k * dr); ++k) ++n;
                        return n;
                    };
                    const bool on_line = run(1, 0) >= 8 || run(0, 1) >= 8;
                    if (!on_line) cell = nearest[static_cast<std::size_t>(r) * cols + c];
                }
            }
    });
}

}  // namespace

// The letter of a dot displaced by (du, dv) grid steps from its grid point: the axis it moved along
// and the side; undisplaced when it stays within half the displacement; '?' when it lies far from
// where any dot belongs. A misread letter is caught by the decoding, which checks every window against
// its neighbours.
char classify(double du, double dv) {
    const double au = std::fabs(du), av = std::fabs(dv), m = std::max(au, av);
    if (m < 0.5 * kDotOffset) return '.';
    if (m > 0.32) return '?';
    if (au > av) return du > 0 ? 'r' : 'l';
    return dv > 0 ? 'd' : 'u';  // picture rows grow downwards: up on paper is a smaller row
}

GridLetters read_letters(const GreyImage& image, const PageDots& dots, const PageGrid& grid,
                         bool line_offsets_on, unsigned threads) {
    GridLetters out;
    out.cols = grid.cols;
    out.rows = grid.rows;
    out.cells.assign(grid.cell_count(), ' ');
    if (!grid.has_grid()) return out;
    const DotIndices indices = dot_indices(dots, grid, threads);
    LineOffsets offsets;
    if (line_offsets_on) {
        offsets = line_offsets(grid, indices);
        out.offsets_uncertain = offsets.uncertain;
    }
    std::vector<char> nearest(out.cells.size(), '?');
    place_dots(image, dots, grid, indices, offsets, out.cells, nearest, threads);
    find_faint_dots(image, dots.thresholds, grid, out.cells);
    mark_ink_and_misreads(image, dots.thresholds, grid, nearest, out.cells, threads);
    return out;
}

}  // namespace dotra::read
