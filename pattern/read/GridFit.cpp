#include "pattern/read/GridFit.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <optional>
#include <tuple>
#include <unordered_map>

namespace dotra::read {

namespace {

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    auto mid = v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2);
    std::nth_element(v.begin(), mid, v.end());
    return *mid;
}

// Mean of the values within reach of their median: robust, and not stuck on whole pixels as a median
// of pixel-snapped positions is.
double trimmed_mean(const std::vector<double>& v, double reach) {
    const double m = median(v);
    double sum = 0;
    int n = 0;
    for (double x : v)
        if (std::fabs(x - m) <= reach) sum += x, ++n;
    return n ? sum / n : m;
}

// Most common fractional part of the values (phase on a lattice of pitch 1), by a histogram and the
// circular mean around its peak.
double phase_of(const std::vector<double>& values) {
    constexpr int kBins = 48;
    std::vector<int> histogram(kBins, 0);
    for (double v : values) {
        double f = v - std::floor(v);
        ++histogram[static_cast<int>(f * kBins) % kBins];
    }
    int best = 0, best_count = -1;
    for (int b = 0; b < kBins; ++b) {
        const int count = histogram[b] + histogram[(b + 1) % kBins] + histogram[(b + kBins - 1) % kBins];
        if (count > best_count) best = b, best_count = count;
    }
    const double peak = (best + 0.5) / kBins;
    double sx = 0, sy = 0;
    for (double v : values) {
        double d = v - peak;
        d -= std::round(d);
        if (std::fabs(d) < 0.06) {
            sx += std::cos(2 * M_PI * d);
            sy += std::sin(2 * M_PI * d);
        }
    }
    return peak + std::atan2(sy, sx) / (2 * M_PI);
}

// The grid of the dots of one tile from scratch: the step vectors from the nearest neighbours to the
// right and below, the phase from the most common position of the dots between grid lines.
std::optional<Lattice> seed_lattice(const std::vector<Dot>& dots, const std::uint32_t* ids, std::size_t n,
                                    double pitch) {
    if (n < 100) return std::nullopt;
    double minx = 1e300, miny = 1e300;
    for (std::size_t k = 0; k < n; ++k) {
        minx = std::min(minx, dots[ids[k]].x);
        miny = std::min(miny, dots[ids[k]].y);
    }
    // Bins of one nominal step.
    std::unordered_map<long long, std::vector<std::uint32_t>> bins;
    auto key = [&](int bx, int by) { return static_cast<long long>(by) * 100000 + bx; };
    for (std::size_t k = 0; k < n; ++k) {
        const Dot& d = dots[ids[k]];
        bins[key(static_cast<int>((d.x - minx) / pitch), static_cast<int>((d.y - miny) / pitch))].push_back(
            ids[k]);
    }
    // Each dot's neighbours within a step and a half, relative to it.
    auto for_neighbours = [&](const Dot& d, auto&& visit) {
        const int cx = static_cast<int>((d.x - minx) / pitch), cy = static_cast<int>((d.y - miny) / pitch);
        for (int gy = cy - 2; gy <= cy + 2; ++gy)
            for (int gx = cx - 2; gx <= cx + 2; ++gx) {
                auto it = bins.find(key(gx, gy));
                if (it == bins.end()) continue;
                for (std::uint32_t e : it->second) visit(dots[e].x - d.x, dots[e].y - d.y);
            }
    };
    // The direction of the grid lines, whatever the page's angle: nearest neighbours lie along them (a
    // displaced dot turns the direction to its neighbour by at most a fifth of a quarter turn), so four
    // times their angles agree.
    double c4 = 0, s4 = 0;
    for (std::size_t k = 0; k < n; ++k) {
        double best = 1e300, bdx = 0, bdy = 0;
        for_neighbours(dots[ids[k]], [&](double dx, double dy) {
            const double r = dx * dx + dy * dy;
            if (r > 0.3 * pitch * pitch && r < best) best = r, bdx = dx, bdy = dy;
        });
        if (best > 2.25 * pitch * pitch) continue;
        const double a = 4 * std::atan2(bdy, bdx);
        c4 += std::cos(a), s4 += std::sin(a);
    }
    const double turn = std::atan2(s4, c4) / 4, ct = std::cos(turn), st = std::sin(turn);
    std::vector<double> ax, ay, bx, by;
    for (std::size_t k = 0; k < n; ++k) {
        double best_a = 1e300, best_b = 1e300, adx = 0, ady = 0, bdx = 0, bdy = 0;
        for_neighbours(dots[ids[k]], [&](double ex, double ey) {
            // In the grid's own direction.
            const double dx = ex * ct + ey * st, dy = -ex * st + ey * ct, r = dx * dx + dy * dy;
            if (dx > 0.55 * pitch && dx < 1.5 * pitch && std::fabs(dy) < 0.4 * dx && r < best_a)
                best_a = r, adx = ex, ady = ey;
            if (dy > 0.55 * pitch && dy < 1.5 * pitch && std::fabs(dx) < 0.4 * dy && r < best_b)
                best_b = r, bdx = ex, bdy = ey;
        });
        if (best_a < 1e300) ax.push_back(adx), ay.push_back(ady);
        if (best_b < 1e300) bx.push_back(bdx), by.push_back(bdy);
    }
    if (ax.size() < 50 || bx.size() < 50) return std::nullopt;
    Lattice l;
    l.ax = trimmed_mean(ax, 0.4 * pitch);
    l.ay = trimmed_mean(ay, 0.4 * pitch);
    l.bx = trimmed_mean(bx, 0.4 * pitch);
    l.by = trimmed_mean(by, 0.4 * pitch);
    l.ox = minx;
    l.oy = miny;
    std::vector<double> us, vs;
    for (std::size_t k = 0; k < n; ++k) {
        const auto [u, v] = l.index(dots[ids[k]].x, dots[ids[k]].y);
        us.push_back(u);
        vs.push_back(v);
    }
    const double pu = phase_of(us), pv = phase_of(vs);
    const auto [x, y] = l.point(pu, pv);
    l.ox = x;
    l.oy = y;
    l.fitted = true;
    return l;
}

// Least squares for the grid of one tile, starting from a guess whose indices it keeps. Dots on their
// column line (displaced up or down, or not at all) fix the column index as an affine function of the
// picture position; dots on their row line fix the row index. Only the origin moves when the dots span
// too few rows or columns to fix the step vectors.
bool refine(Lattice& l, const std::vector<Dot>& dots, const std::uint32_t* ids, std::size_t n, double cx,
            double cy, double reach = 1e9, int passes = 3) {
    if (n < 24) return false;
    const auto [uc, vc] = l.index(cx, cy);
    const double ic = std::round(uc), jc = std::round(vc);
    constexpr double kOnLine = 0.5 * kDotOffset;
    for (int pass = 0; pass < passes; ++pass) {
        double s[2][3][3] = {}, r[2][3] = {};
        double shift[2] = {0, 0};
        double lo[2] = {1e300, 1e300}, hi[2] = {-1e300, -1e300};
        std::size_t used[2] = {0, 0};
        for (std::size_t k = 0; k < n; ++k) {
            const Dot& d = dots[ids[k]];
            const auto [u, v] = l.index(d.x, d.y);
            const double i = std::round(u), j = std::round(v);
            if (std::fabs(i - ic) > reach || std::fabs(j - jc) > reach) continue;
            const double du = u - i, dv = v - j;
            const double f[3] = {1, d.x - cx, d.y - cy};
            for (int axis = 0; axis < 2; ++axis) {
                const double off = axis == 0 ? du : dv, other = axis == 0 ? dv : du;
                if (std::fabs(off) >= kOnLine || std::fabs(other) > 0.3) continue;
                const double target = axis == 0 ? i : j;
                for (int p = 0; p < 3; ++p) {
                    for (int q = 0; q < 3; ++q) s[axis][p][q] += f[p] * f[q];
                    r[axis][p] += f[p] * target;
                }
                shift[axis] += off;
                const double along = axis == 0 ? j : i;
                lo[axis] = std::min(lo[axis], along);
                hi[axis] = std::max(hi[axis], along);
                ++used[axis];
            }
        }
        if (used[0] < 12 || used[1] < 12) return false;
        const bool spread = hi[0] - lo[0] >= 6 && hi[1] - lo[1] >= 6 && used[0] >= 40 && used[1] >= 40;
        if (!spread) {
            // Move the origin by the mean offsets.
            const double du = shift[0] / used[0], dv = shift[1] / used[1];
            l.ox += du * l.ax + dv * l.bx;
            l.oy += du * l.ay + dv * l.by;
            continue;
        }
        auto det3 = [](const double m[3][3]) {
            return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                   m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                   m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
        };
        double q[2][3];
        for (int axis = 0; axis < 2; ++axis) {
            const double det = det3(s[axis]);
            if (std::fabs(det) < 1e-12) return false;
            for (int c = 0; c < 3; ++c) {
                double m[3][3];
                for (int a = 0; a < 3; ++a)
                    for (int b = 0; b < 3; ++b) m[a][b] = b == c ? r[axis][a] : s[axis][a][b];
                q[axis][c] = det3(m) / det;
            }
        }
        // u = q0 + q1 (x - cx) + q2 (y - cy), v likewise: invert the affine map.
        const double m11 = q[0][1], m12 = q[0][2], m21 = q[1][1], m22 = q[1][2];
        const double det = m11 * m22 - m12 * m21;
        if (std::fabs(det) < 1e-12) return false;
        l.ax = m22 / det;
        l.ay = -m21 / det;
        l.bx = -m12 / det;
        l.by = m11 / det;
        // The picture position of index (0, 0): solve q0 + M (p - c) = 0.
        const double u0 = -q[0][0], v0 = -q[1][0];
        l.ox = cx + l.ax * u0 + l.bx * v0;
        l.oy = cy + l.ay * u0 + l.by * v0;
    }
    return true;
}

// Solves the n x n system m x = r in place (Gaussian elimination with pivoting); false when singular.
template <int N>
bool solve_linear(double (&m)[N][N], double (&r)[N]) {
    for (int c = 0; c < N; ++c) {
        int pivot = c;
        for (int k = c + 1; k < N; ++k)
            if (std::fabs(m[k][c]) > std::fabs(m[pivot][c])) pivot = k;
        if (std::fabs(m[pivot][c]) < 1e-12) return false;
        std::swap(m[c], m[pivot]);
        std::swap(r[c], r[pivot]);
        for (int k = 0; k < N; ++k) {
            if (k == c) continue;
            const double f = m[k][c] / m[c][c];
            for (int j = c; j < N; ++j) m[k][j] -= f * m[c][j];
            r[k] -= f * r[c];
        }
    }
    for (int c = 0; c < N; ++c) r[c] /= m[c][c];
    return true;
}

// Grid indices over the whole picture as quadratic functions of the position: a scan is close to an
// affine copy of the page, and the quadratic terms take up a little bending of the paper.
struct IndexMap {
    double cx = 0, cy = 0, scale = 1;
    double u[6] = {}, v[6] = {};

    void features(double x, double y, double f[6]) const {
        const double X = (x - cx) / scale, Y = (y - cy) / scale;
        f[0] = 1, f[1] = X, f[2] = Y, f[3] = X * X, f[4] = X * Y, f[5] = Y * Y;
    }
    std::pair<double, double> index(double x, double y) const {
        double f[6];
        features(x, y, f);
        double a = 0, b = 0;
        for (int k = 0; k < 6; ++k) a += u[k] * f[k], b += v[k] * f[k];
        return {a, b};
    }
    // The grid that agrees with the map at (x, y) to first order.
    Lattice lattice_at(double x, double y) const {
        const double X = (x - cx) / scale, Y = (y - cy) / scale;
        const double ux = (u[1] + 2 * u[3] * X + u[4] * Y) / scale,
                     uy = (u[2] + u[4] * X + 2 * u[5] * Y) / scale;
        const double vx = (v[1] + 2 * v[3] * X + v[4] * Y) / scale,
                     vy = (v[2] + v[4] * X + 2 * v[5] * Y) / scale;
        const double det = ux * vy - uy * vx;
        Lattice l;
        l.ax = vy / det;
        l.ay = -vx / det;
        l.bx = -uy / det;
        l.by = ux / det;
        const auto [u0, v0] = index(x, y);
        l.ox = x - (l.ax * u0 + l.bx * v0);
        l.oy = y - (l.ay * u0 + l.by * v0);
        l.fitted = true;
        return l;
    }
};

// cos and sin of 2 pi t, from a table of 1024 steps (the phase sums need no more).
struct Turn {
    float c, s;
};
const Turn& turn(double t) {
    static const std::array<Turn, 1024> table = [] {
        std::array<Turn, 1024> a{};
        for (int k = 0; k < 1024; ++k)
            a[k] = {static_cast<float>(std::cos(2 * M_PI * k / 1024)),
                    static_cast<float>(std::sin(2 * M_PI * k / 1024))};
        return a;
    }();
    const double f = t - std::floor(t);
    return table[static_cast<int>(f * 1024 + 0.5) & 1023];
}

// Share of a tile's dots that sit cleanly on a grid point or one displacement away from it.
double clean_share(const Lattice& l, const std::vector<Dot>& dots, const std::uint32_t* ids, std::size_t n) {
    if (n == 0) return 0;
    std::size_t clean = 0;
    for (std::size_t k = 0; k < n; ++k) {
        const auto [u, v] = l.index(dots[ids[k]].x, dots[ids[k]].y);
        const double du = std::fabs(u - std::round(u)), dv = std::fabs(v - std::round(v));
        const double lo = std::min(du, dv), hi = std::max(du, dv);
        clean += lo < 0.06 && (hi < 0.06 || std::fabs(hi - kDotOffset) < 0.06);
    }
    return static_cast<double>(clean) / n;
}

// A grid whose steps are about as long as the printed ones can be (dotscale 0.7 to 1.45) and about
// perpendicular: anything else is a misfit (a harmonic of the grid, or a fit to too few rows), and taking
// it would give grid indices without bound.
bool plausible(const Lattice& l, double nominal) {
    const double a = std::hypot(l.ax, l.ay), b = std::hypot(l.bx, l.by);
    if (!std::isfinite(a) || !std::isfinite(b) || !std::isfinite(l.ox) || !std::isfinite(l.oy)) return false;
    const double lo = 0.7 * nominal, hi = 1.45 * nominal;
    if (a < lo || a > hi || b < lo || b > hi || std::fabs(a - b) > 0.1 * (a + b)) return false;
    return std::fabs(l.ax * l.bx + l.ay * l.by) < 0.2 * a * b;  // within about 11 degrees of square
}

// Of the tiles with most dots, the one whose own grid fits its dots best.
std::optional<std::pair<Lattice, std::size_t>> seed_grid(const PageDots& pd) {
    const std::size_t tile_count = pd.tile_count();
    std::vector<std::size_t> by_count(tile_count);
    std::iota(by_count.begin(), by_count.end(), 0);
    std::sort(by_count.begin(), by_count.end(),
              [&](std::size_t a, std::size_t b) { return pd.tile_dots(a).second > pd.tile_dots(b).second; });
    std::optional<Lattice> seed;
    std::size_t seed_tile = 0;
    double seed_share = -1;
    for (std::size_t k = 0; k < std::min<std::size_t>(4, tile_count); ++k) {
        const std::size_t t = by_count[k];
        const auto [ids, n] = pd.tile_dots(t);
        auto l = seed_lattice(pd.dots, ids, n, pd.nominal);
        if (!l) continue;
        const auto [cx, cy] = pd.tile_centre(t);
        // From the centre outwards, so that a first step vector a little off does not misplace the dots
        // far from the centre.
        for (double reach : {4.0, 6.0, 9.0, 13.0, 19.0, 28.0, 40.0})
            refine(*l, pd.dots, ids, n, cx, cy, reach, 2);
        if (!plausible(*l, pd.nominal)) continue;
        const double share = clean_share(*l, pd.dots, ids, n);
        if (share > seed_share) seed = l, seed_tile = t, seed_share = share;
        if (share > 0.85) break;
    }
    if (!seed) return std::nullopt;
    return std::pair{*seed, seed_tile};
}

// Phase of the dots of one quarter of a tile under the map.
struct BlockPhase {
    double x, y, pu, pv, wu, wv;
};

// The phases of the blocks (quarters of tiles) of the tiles within a ring around the seed.
void block_phases(const PageDots& pd, const IndexMap& map, int seed_x, int seed_y, int ring, bool whole_page,
                  std::vector<BlockPhase>& blocks) {
    blocks.clear();
    for (int ty = std::max(0, seed_y - ring); ty <= std::min(pd.tiles_y - 1, seed_y + ring); ++ty)
        for (int tx = std::max(0, seed_x - ring); tx <= std::min(pd.tiles_x - 1, seed_x + ring); ++tx) {
            const auto [ids, n] = pd.tile_dots(static_cast<std::size_t>(ty) * pd.tiles_x + tx);
            if (n < 40) continue;
            const double cx = (tx + 0.5) * pd.tile_size, cy = (ty + 0.5) * pd.tile_size;
            double zu[4][2] = {}, zv[4][2] = {}, sx[4] = {}, sy[4] = {};
            int count[4] = {};
            // Far from the seed the map is already close: a quarter of the dots will do.
            const std::size_t stride = ring >= 4 && !whole_page ? 4 : 1;
            for (std::size_t k = 0; k < n; k += stride) {
                const Dot& d = pd.dots[ids[k]];
                const int q = (d.x >= cx) + 2 * (d.y >= cy);
                const auto [u, v] = map.index(d.x, d.y);
                const Turn &tu = turn(u), &tv = turn(v);
                zu[q][0] += tu.c, zu[q][1] += tu.s;
                zv[q][0] += tv.c, zv[q][1] += tv.s;
                sx[q] += d.x, sy[q] += d.y;
                ++count[q];
            }
            for (int q = 0; q < 4; ++q) {
                if (count[q] < (stride > 1 ? 8 : 20)) continue;
                const double wu = std::hypot(zu[q][0], zu[q][1]), wv = std::hypot(zv[q][0], zv[q][1]);
                // A block whose dots do not agree on a phase (not pattern, or a misfit) counts little.
                if (wu < 0.3 * count[q] || wv < 0.3 * count[q]) continue;
                blocks.push_back({sx[q] / count[q], sy[q] / count[q],
                                  std::atan2(zu[q][1], zu[q][0]) / (2 * M_PI),
                                  std::atan2(zv[q][1], zv[q][0]) / (2 * M_PI), wu, wv});
            }
        }
}

// Takes out of the map the plane (or quadratic surface) through the blocks' phases; false when the
// blocks do not fix it.
bool correct_map(IndexMap& map, const std::vector<BlockPhase>& blocks, bool quadratic, double least_span) {
    // Quadratic terms only from blocks that spread both ways: blocks along one strip fix none across it.
    double x0 = 1e300, x1 = -1e300, y0 = 1e300, y1 = -1e300;
    for (const BlockPhase& bp : blocks)
        x0 = std::min(x0, bp.x), x1 = std::max(x1, bp.x), y0 = std::min(y0, bp.y), y1 = std::max(y1, bp.y);
    const bool spread = x1 - x0 >= least_span && y1 - y0 >= least_span;
    const int terms = quadratic && spread && blocks.size() >= 12 ? 6 : 3;
    double su[6][6] = {}, ru[6] = {}, sv[6][6] = {}, rv[6] = {};
    for (const BlockPhase& bp : blocks) {
        double f[6];
        map.features(bp.x, bp.y, f);
        for (int p = 0; p < terms; ++p) {
            for (int q = 0; q < terms; ++q) su[p][q] += bp.wu * f[p] * f[q], sv[p][q] += bp.wv * f[p] * f[q];
            ru[p] += bp.wu * f[p] * bp.pu;
            rv[p] += bp.wv * f[p] * bp.pv;
        }
    }
    bool solved;
    if (terms == 6) {
        solved = solve_linear(su, ru) && solve_linear(sv, rv);
    } else {
        double su3[3][3], sv3[3][3];
        for (int p = 0; p < 3; ++p)
            for (int q = 0; q < 3; ++q) su3[p][q] = su[p][q], sv3[p][q] = sv[p][q];
        double ru3[3] = {ru[0], ru[1], ru[2]}, rv3[3] = {rv[0], rv[1], rv[2]};
        solved = solve_linear(su3, ru3) && solve_linear(sv3, rv3);
        for (int p = 0; p < 6; ++p) ru[p] = p < 3 ? ru3[p] : 0, rv[p] = p < 3 ? rv3[p] : 0;
    }
    if (!solved) return false;
    for (int p = 0; p < 6; ++p) map.u[p] -= ru[p], map.v[p] -= rv[p];
    return true;
}

// One map for the page, grown from the seed: fitted to the dots within a reach of the seed's centre
// that widens step by step, so that the map is always accurate where it assigns dots to grid points.
// Quadratic terms join from the second ring on: a page photographed at a slant (keystone) changes its
// scale across the page, and an affine map stretched over the next, twice as wide reach would miss it
// by a step there. Blocks are quarters of tiles; the
// blocks used widen ring by ring around the seed, so that the error where the map is corrected stays
// well below half a step.
IndexMap grow_map(const PageDots& pd, const Lattice& seed, std::size_t seed_tile, int width, int height) {
    IndexMap map;
    std::tie(map.cx, map.cy) = pd.tile_centre(seed_tile);
    map.scale = std::max(width, height) / 2.0;
    {
        const double det = seed.ax * seed.by - seed.ay * seed.bx;
        const auto [u0, v0] = seed.index(map.cx, map.cy);
        map.u[0] = u0, map.u[1] = seed.by / det * map.scale, map.u[2] = -seed.bx / det * map.scale;
        map.v[0] = v0, map.v[1] = -seed.ay / det * map.scale, map.v[2] = seed.ax / det * map.scale;
    }
    const int rings = std::max(pd.tiles_x, pd.tiles_y);
    std::vector<BlockPhase> blocks;
    const int seed_x = static_cast<int>(seed_tile % pd.tiles_x),
              seed_y = static_cast<int>(seed_tile / pd.tiles_x);
    int ring = 0;
    while (true) {
        const bool whole_page =
            ring >= rings || (seed_x - ring <= 0 && seed_y - ring <= 0 && seed_x + ring >= pd.tiles_x - 1 &&
                              seed_y + ring >= pd.tiles_y - 1);
        for (int pass = 0; pass < 2; ++pass) {
            block_phases(pd, map, seed_x, seed_y, ring, whole_page, blocks);
            if (blocks.size() < 3 || !correct_map(map, blocks, ring >= 2, 2.0 * pd.tile_size)) break;
        }
        if (whole_page) break;
        ring = ring < 2 ? ring + 1 : std::min(rings, ring * 2);
    }
    return map;
}

// Every tile takes the map's grid, or its own where the map fits it clearly worse (paper that is not
// flat, a scanner that does not move evenly). Returns the pitches of the tiles with dots enough.
std::vector<double> fit_tiles(const PageDots& pd, const IndexMap& map, const Lattice& seed,
                              std::vector<Lattice>& tiles) {
    tiles.assign(pd.tile_count(), Lattice{});
    std::vector<double> pitches;
    for (std::size_t t = 0; t < tiles.size(); ++t) {
        const auto [cx, cy] = pd.tile_centre(t);
        Lattice l = map.lattice_at(cx, cy);
        // Far from the dots the map may bend away: the seed's grid there instead.
        if (!plausible(l, pd.nominal)) l = seed;
        const auto [ids, n] = pd.tile_dots(t);
        if (n >= 200) {
            Lattice own = l;
            const double share = clean_share(l, pd.dots, ids, n);
            if (share < 0.9 && refine(own, pd.dots, ids, n, cx, cy)) {
                const auto [u0, v0] = l.index(cx, cy);
                const auto [x1, y1] = own.point(u0, v0);
                const double step = std::hypot(l.ax, l.ay);
                const bool keeps_indices = std::hypot(x1 - cx, y1 - cy) < 0.3 * step;
                if (keeps_indices && plausible(own, pd.nominal) &&
                    clean_share(own, pd.dots, ids, n) > share + 0.02)
                    l = own;
            }
            pitches.push_back(0.5 * (std::hypot(l.ax, l.ay) + std::hypot(l.bx, l.by)));
        }
        l.fitted = n > 0;
        tiles[t] = l;
    }
    return pitches;
}

// The grid's extent over the picture.
void set_extent(PageGrid& g, int width, int height, double nominal) {
    double imin = 1e300, imax = -1e300, jmin = 1e300, jmax = -1e300;
    for (std::size_t t = 0; t < g.tiles.size(); ++t) {
        const int tx = static_cast<int>(t % g.tiles_x), ty = static_cast<int>(t / g.tiles_x);
        for (int corner = 0; corner < 4; ++corner) {
            const double x = std::min<double>(width, (tx + corner % 2) * g.tile_size);
            const double y = std::min<double>(height, (ty + corner / 2) * g.tile_size);
            const auto [u, v] = g.tiles[t].index(x, y);
            imin = std::min(imin, u), imax = std::max(imax, u);
            jmin = std::min(jmin, v), jmax = std::max(jmax, v);
        }
    }
    // Every tile's grid is plausible, so the grid spans at most the picture's diagonal in steps of at
    // least 0.7 nominal ones; a wider one (or a non-finite one) is no grid.
    const double limit = 4 + std::hypot(width, height) / (0.7 * nominal);
    if (!(imax - imin < limit && jmax - jmin < limit)) {
        g.tiles.clear();
        return;
    }
    g.i0 = static_cast<int>(std::floor(imin)) - 1;
    g.j0 = static_cast<int>(std::floor(jmin)) - 1;
    g.cols = static_cast<int>(std::ceil(imax)) + 2 - g.i0;
    g.rows = static_cast<int>(std::ceil(jmax)) + 2 - g.j0;
}

}  // namespace

std::pair<double, double> Lattice::index(double x, double y) const {
    const double det = ax * by - ay * bx;
    const double dx = x - ox, dy = y - oy;
    return {(dx * by - dy * bx) / det, (ax * dy - ay * dx) / det};
}

const Lattice* PageGrid::lattice_at(double x, double y) const {
    if (tiles.empty()) return nullptr;
    const int tx = std::clamp(static_cast<int>(std::floor(x / tile_size)), 0, tiles_x - 1);
    const int ty = std::clamp(static_cast<int>(std::floor(y / tile_size)), 0, tiles_y - 1);
    return &tiles[static_cast<std::size_t>(ty) * tiles_x + tx];
}

std::pair<double, double> PageGrid::pixel_of(double c, double r) const {
    if (tiles.empty()) return {0, 0};
    const Lattice* l = &tiles[tiles.size() / 2];
    auto p = l->point(c + i0, r + j0);
    for (int pass = 0; pass < 2; ++pass) {
        l = lattice_at(p.first, p.second);
        p = l->point(c + i0, r + j0);
    }
    return p;
}

std::pair<int, int> PageGrid::cell_at(double x, double y) const {
    const Lattice* l = lattice_at(x, y);
    if (!l) return {-1, -1};
    const auto [u, v] = l->index(x, y);
    return {static_cast<int>(std::lround(u)) - i0, static_cast<int>(std::lround(v)) - j0};
}

PageGrid turn_grid(PageGrid g, int quarter, int width, int height) {
    quarter = ((quarter % 4) + 4) % 4;
    if (quarter == 0 || g.tiles.empty()) return g;
    for (Lattice& l : g.tiles)
        for (int k = 0; k < quarter; ++k) {
            // (a, b) -> (b, -a): the handedness stays.
            const double ax = l.ax, ay = l.ay;
            l.ax = l.bx, l.ay = l.by;
            l.bx = -ax, l.by = -ay;
        }
    g.rotation += 90.0 * quarter;
    if (g.rotation > 180) g.rotation -= 360;
    const double nominal = g.pitch;
    set_extent(g, width, height, nominal);
    return g;
}

PageGrid fit_grid(const PageDots& pd, int width, int height) {
    PageGrid g;
    g.tile_size = pd.tile_size;
    g.tiles_x = pd.tiles_x;
    g.tiles_y = pd.tiles_y;
    if (pd.tile_count() == 0) return g;
    const auto seed = seed_grid(pd);
    if (!seed) return g;
    const IndexMap map = grow_map(pd, seed->first, seed->second, width, height);
    const std::vector<double> pitches = fit_tiles(pd, map, seed->first, g.tiles);
    g.pitch = pitches.empty() ? std::hypot(seed->first.ax, seed->first.ay) : median(pitches);
    const Lattice centre = map.lattice_at(map.cx, map.cy);
    g.rotation = std::atan2(centre.ay, centre.ax) * 180 / M_PI;
    set_extent(g, width, height, pd.nominal);
    return g;
}

}  // namespace dotra::read
