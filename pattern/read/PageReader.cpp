#include "pattern/read/PageReader.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <numeric>
#include <unordered_map>

#include <emmintrin.h>

namespace dotra::read {

namespace {

constexpr double kOffset = 1.0 / 6;  // dot displacement in grid steps (0.05 mm of 0.3 mm)
constexpr int kMinContrast = 48;     // grey levels between paper and ink below which a block holds no ink
constexpr double kInkShare = 0.58;  // a pixel is ink when this share of the way from paper to the darkest ink
constexpr int kGapReach = 60;       // grid steps over which missing dots between one area count as a gap
constexpr std::size_t kListedRegions = 20;

// ---------------------------------------------------------------------------------------------------
// Dots against a local threshold.

struct Thresholds {
    int block = 16, bx = 0, by = 0;
    std::vector<std::uint8_t> ink;    // a pixel below this is ink (0: the block holds no ink)
    std::vector<std::uint8_t> white;  // paper level
    int at(int x, int y) const { return ink[static_cast<std::size_t>(y / block) * bx + x / block]; }
};

Thresholds local_thresholds(const GreyImage& image, double pitch) {
    Thresholds t;
    t.block = std::clamp(static_cast<int>(std::lround(4 * pitch)), 12, 64);
    t.bx = (image.width + t.block - 1) / t.block;
    t.by = (image.height + t.block - 1) / t.block;
    const std::size_t n = static_cast<std::size_t>(t.bx) * t.by;
    std::vector<std::uint8_t> lo(n, 255), hi(n, 0);
    for (int y = 0; y < image.height; ++y) {
        const std::uint8_t* row = image.pixels.data() + static_cast<std::size_t>(y) * image.width;
        const std::size_t base = static_cast<std::size_t>(y / t.block) * t.bx;
        for (int b = 0; b < t.bx; ++b) {
            const int x0 = b * t.block, x1 = std::min(image.width, x0 + t.block);
            std::uint8_t mn = lo[base + b], mx = hi[base + b];
            // Levels of pixel pairs, so that a single pixel of noise sets neither paper nor ink.
            for (int x = x0; x < x1; ++x) {
                const std::uint8_t a = row[x], b = row[std::min(x + 1, image.width - 1)];
                mn = std::min(mn, std::max(a, b));
                mx = std::max(mx, std::min(a, b));
            }
            lo[base + b] = mn;
            hi[base + b] = mx;
        }
    }
    t.ink.assign(n, 0);
    t.white.assign(n, 255);
    for (int by = 0; by < t.by; ++by)
        for (int bx = 0; bx < t.bx; ++bx) {
            int mx = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int x = bx + dx, y = by + dy;
                    if (x < 0 || y < 0 || x >= t.bx || y >= t.by) continue;
                    const std::size_t i = static_cast<std::size_t>(y) * t.bx + x;
                    mx = std::max<int>(mx, hi[i]);
                }
            const std::size_t i = static_cast<std::size_t>(by) * t.bx + bx;
            // Paper from the neighbourhood (a block may be all dots), ink from the block alone (so that a
            // black bar next to it does not hide its fainter dots).
            const int mn = lo[i];
            t.white[i] = static_cast<std::uint8_t>(mx);
            if (mx - mn >= kMinContrast)
                t.ink[i] = static_cast<std::uint8_t>(mx - std::lround(kInkShare * (mx - mn)));
        }
    return t;
}

struct Blob {
    double w = 0, sx = 0, sy = 0;
    int n = 0, x0 = 0, x1 = 0, y0 = 0, y1 = 0, darkest = 255, white = 0;
    int parent = -1;
};

int find_root(std::vector<Blob>& blobs, int i) {
    while (blobs[i].parent >= 0) {
        const int p = blobs[i].parent;
        if (blobs[p].parent >= 0) blobs[i].parent = blobs[p].parent;
        i = p;
    }
    return i;
}

void join(std::vector<Blob>& blobs, int a, int b) {
    a = find_root(blobs, a);
    b = find_root(blobs, b);
    if (a == b) return;
    Blob& from = blobs[a];
    Blob& to = blobs[b];
    to.w += from.w;
    to.sx += from.sx;
    to.sy += from.sy;
    to.n += from.n;
    to.x0 = std::min(to.x0, from.x0);
    to.x1 = std::max(to.x1, from.x1);
    to.y0 = std::min(to.y0, from.y0);
    to.y1 = std::max(to.y1, from.y1);
    to.darkest = std::min(to.darkest, from.darkest);
    to.white = std::max(to.white, from.white);
    from.parent = b;
}

struct Run {
    int x0, x1, blob;
};

std::vector<Dot> dots_of(const GreyImage& image, const Thresholds& t, double pitch) {
    const int max_extent = std::max(2, static_cast<int>(0.62 * pitch));
    const int max_pixels = std::max(4, static_cast<int>(0.3 * pitch * pitch));
    std::vector<Blob> blobs;
    blobs.reserve(static_cast<std::size_t>(image.width / pitch * image.height / pitch) + 1024);
    std::vector<Run> previous, current;
    std::vector<std::uint8_t> limit(static_cast<std::size_t>(image.width)), white(limit.size());
    for (int y = 0; y < image.height; ++y) {
        const std::uint8_t* row = image.pixels.data() + static_cast<std::size_t>(y) * image.width;
        if (y % t.block == 0) {
            const std::size_t base = static_cast<std::size_t>(y / t.block) * t.bx;
            for (int b = 0; b < t.bx; ++b) {
                const int x0 = b * t.block, x1 = std::min(image.width, x0 + t.block);
                std::fill(limit.begin() + x0, limit.begin() + x1, t.ink[base + b]);
                std::fill(white.begin() + x0, white.begin() + x1, t.white[base + b]);
            }
        }
        current.clear();
        std::size_t k = 0;  // first run of the previous row that may touch the next run
        for (int x = 0; x < image.width; ++x) {
            // Paper is most of a page: skip it 16 pixels at a time.
            while (x + 16 <= image.width) {
                const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
                const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(limit.data() + x));
                // p >= l exactly where max(p, l) == p.
                if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(p, l), p)) != 0xffff) break;
                x += 16;
            }
            if (x >= image.width) break;
            if (row[x] >= limit[x]) continue;
            Blob blob;
            blob.x0 = x;
            blob.darkest = 255;
            blob.white = white[x];
            while (x < image.width && row[x] < limit[x]) {
                const double ink = limit[x] - row[x] + 1;
                blob.w += ink;
                blob.sx += ink * (x + 0.5);
                blob.darkest = std::min<int>(blob.darkest, row[x]);
                ++x;
            }
            blob.x1 = x - 1;
            blob.sy = blob.w * (y + 0.5);
            blob.n = blob.x1 - blob.x0 + 1;
            blob.y0 = blob.y1 = y;
            // The run joins the blob of the first run above that touches it (others merge into that
            // one); a run that touches none starts a blob.
            while (k < previous.size() && previous[k].x1 < blob.x0 - 1) ++k;
            int id = -1;
            for (std::size_t m = k; m < previous.size() && previous[m].x0 <= blob.x1 + 1; ++m) {
                if (id < 0) {
                    id = find_root(blobs, previous[m].blob);
                    Blob& b = blobs[id];
                    b.w += blob.w, b.sx += blob.sx, b.sy += blob.sy, b.n += blob.n;
                    b.x0 = std::min(b.x0, blob.x0), b.x1 = std::max(b.x1, blob.x1), b.y1 = y;
                    b.darkest = std::min(b.darkest, blob.darkest), b.white = std::max(b.white, blob.white);
                } else {
                    join(blobs, previous[m].blob, id);
                    id = find_root(blobs, id);
                }
            }
            if (id < 0) {
                id = static_cast<int>(blobs.size());
                blobs.push_back(blob);
            }
            current.push_back({blob.x0, blob.x1, id});
        }
        std::swap(previous, current);
    }
    std::vector<Dot> dots;
    for (const Blob& blob : blobs) {
        if (blob.parent >= 0 || blob.w <= 0) continue;
        if (blob.x1 - blob.x0 + 1 > max_extent || blob.y1 - blob.y0 + 1 > max_extent) continue;
        if (blob.n > max_pixels || blob.white - blob.darkest < kMinContrast) continue;
        dots.push_back({blob.sx / blob.w, blob.sy / blob.w, blob.w / 255.0});
    }
    return dots;
}

// ---------------------------------------------------------------------------------------------------
// Letters.

// The letter of a dot displaced by (du, dv) grid steps from its grid point: the axis it moved along
// and the side; undisplaced when it stays within half the displacement; '?' when it lies far from
// where any dot belongs. A misread letter is caught by the decoding, which checks every window against
// its neighbours.
char classify(double du, double dv) {
    const double au = std::fabs(du), av = std::fabs(dv), m = std::max(au, av);
    if (m < 0.5 * kOffset) return '.';
    if (m > 0.32) return '?';
    if (au > av) return du > 0 ? 'r' : 'l';
    return dv > 0 ? 'd' : 'u';  // picture rows grow downwards: up on paper is a smaller row
}

// The displaced letter of the axis a dot moved furthest along.
char dominant_letter(double du, double dv) {
    if (std::fabs(du) > std::fabs(dv)) return du > 0 ? 'r' : 'l';
    return dv > 0 ? 'd' : 'u';
}

bool is_code(char c) { return c == 'r' || c == 'u' || c == 'l' || c == 'd'; }

// ---------------------------------------------------------------------------------------------------
// Grid fitting.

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

struct DotIndex {
    const std::vector<Dot>* dots = nullptr;
    std::vector<std::uint32_t> order;   // dot indices grouped by tile
    std::vector<std::uint32_t> starts;  // per tile, into order (tiles + 1 entries)
};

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
    std::vector<double> ax, ay, bx, by;
    for (std::size_t k = 0; k < n; ++k) {
        const Dot& d = dots[ids[k]];
        const int cx = static_cast<int>((d.x - minx) / pitch), cy = static_cast<int>((d.y - miny) / pitch);
        double best_a = 1e300, best_b = 1e300, adx = 0, ady = 0, bdx = 0, bdy = 0;
        for (int gy = cy - 2; gy <= cy + 2; ++gy)
            for (int gx = cx - 2; gx <= cx + 2; ++gx) {
                auto it = bins.find(key(gx, gy));
                if (it == bins.end()) continue;
                for (std::uint32_t e : it->second) {
                    const double dx = dots[e].x - d.x, dy = dots[e].y - d.y, r = dx * dx + dy * dy;
                    if (dx > 0.55 * pitch && dx < 1.5 * pitch && std::fabs(dy) < 0.4 * dx && r < best_a)
                        best_a = r, adx = dx, ady = dy;
                    if (dy > 0.55 * pitch && dy < 1.5 * pitch && std::fabs(dx) < 0.4 * dy && r < best_b)
                        best_b = r, bdx = dx, bdy = dy;
                }
            }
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
    constexpr double kOnLine = 0.5 * kOffset;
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
        clean += lo < 0.06 && (hi < 0.06 || std::fabs(hi - kOffset) < 0.06);
    }
    return static_cast<double>(clean) / n;
}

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

}  // namespace

std::pair<double, double> Lattice::index(double x, double y) const {
    const double det = ax * by - ay * bx;
    const double dx = x - ox, dy = y - oy;
    return {(dx * by - dy * bx) / det, (ax * dy - ay * dx) / det};
}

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

const Lattice* PageReading::lattice_at(double x, double y) const {
    if (tiles.empty()) return nullptr;
    const int tx = std::clamp(static_cast<int>(std::floor(x / tile_size)), 0, tiles_x - 1);
    const int ty = std::clamp(static_cast<int>(std::floor(y / tile_size)), 0, tiles_y - 1);
    return &tiles[static_cast<std::size_t>(ty) * tiles_x + tx];
}

std::pair<double, double> PageReading::pixel_of(double c, double r) const {
    if (tiles.empty()) return {0, 0};
    const Lattice* l = &tiles[tiles.size() / 2];
    auto p = l->point(c + i0, r + j0);
    for (int pass = 0; pass < 2; ++pass) {
        l = lattice_at(p.first, p.second);
        p = l->point(c + i0, r + j0);
    }
    return p;
}

std::pair<int, int> PageReading::cell_at(double x, double y) const {
    const Lattice* l = lattice_at(x, y);
    if (!l) return {-1, -1};
    const auto [u, v] = l->index(x, y);
    return {static_cast<int>(std::lround(u)) - i0, static_cast<int>(std::lround(v)) - j0};
}

std::vector<Dot> find_dots_local(const GreyImage& image, double nominal_pitch) {
    return dots_of(image, local_thresholds(image, nominal_pitch), nominal_pitch);
}

PageReading read_page(const GreyImage& image, const ReadOptions& options) {
    PageReading out;
    out.image_width = image.width;
    out.image_height = image.height;
    out.dpi = options.dpi;
    if (image.width <= 0 || image.height <= 0 || options.dpi <= 0) return out;
    const double nominal = options.dpi * 0.3 / 25.4;  // pixels per step at dotscale 1
    if (nominal < 3) return out;                      // too coarse to see a dot's displacement

    const Thresholds thresholds = local_thresholds(image, nominal);
    const std::vector<Dot> dots = dots_of(image, thresholds, nominal);
    out.dots = dots.size();

    // Tiles of 32 nominal steps.
    out.tile_size = std::max(32, static_cast<int>(std::lround(32 * nominal)));
    out.tiles_x = (image.width + out.tile_size - 1) / out.tile_size;
    out.tiles_y = (image.height + out.tile_size - 1) / out.tile_size;
    const std::size_t tile_count = static_cast<std::size_t>(out.tiles_x) * out.tiles_y;
    std::vector<std::uint32_t> starts(tile_count + 1, 0), order(dots.size());
    auto tile_of = [&](const Dot& d) {
        const int tx = std::min(out.tiles_x - 1, static_cast<int>(d.x / out.tile_size));
        const int ty = std::min(out.tiles_y - 1, static_cast<int>(d.y / out.tile_size));
        return static_cast<std::size_t>(ty) * out.tiles_x + tx;
    };
    for (const Dot& d : dots) ++starts[tile_of(d) + 1];
    std::partial_sum(starts.begin(), starts.end(), starts.begin());
    {
        std::vector<std::uint32_t> fill(starts.begin(), starts.end() - 1);
        for (std::uint32_t k = 0; k < dots.size(); ++k) order[fill[tile_of(dots[k])]++] = k;
    }
    auto tile_dots = [&](std::size_t t) {
        return std::pair{order.data() + starts[t], starts[t + 1] - starts[t]};
    };

    // Seed: the tiles with most dots, until one gives a grid.
    std::vector<std::size_t> by_count(tile_count);
    std::iota(by_count.begin(), by_count.end(), 0);
    std::sort(by_count.begin(), by_count.end(),
              [&](std::size_t a, std::size_t b) { return tile_dots(a).second > tile_dots(b).second; });
    // Seed: of the tiles with most dots, the one whose own grid fits its dots best.
    std::optional<Lattice> seed;
    std::size_t seed_tile = 0;
    double seed_share = -1;
    for (std::size_t k = 0; k < std::min<std::size_t>(4, tile_count); ++k) {
        const std::size_t t = by_count[k];
        const auto [ids, n] = tile_dots(t);
        auto l = seed_lattice(dots, ids, n, nominal);
        if (!l) continue;
        const double cx = (t % out.tiles_x + 0.5) * out.tile_size,
                     cy = (t / out.tiles_x + 0.5) * out.tile_size;
        // From the centre outwards, so that a first step vector a little off does not misplace the dots
        // far from the centre.
        for (double reach : {4.0, 6.0, 9.0, 13.0, 19.0, 28.0, 40.0})
            refine(*l, dots, ids, n, cx, cy, reach, 2);
        const double share = clean_share(*l, dots, ids, n);
        if (share > seed_share) seed = l, seed_tile = t, seed_share = share;
        if (share > 0.85) break;
    }
    if (!seed) return out;

    // One map for the page, grown from the seed: fitted to the dots within a reach of the seed's
    // centre that widens step by step, so that the map is always accurate where it assigns dots to
    // grid points. Quadratic terms join once the reach is wide enough to fix them.
    IndexMap map;
    map.cx = (seed_tile % out.tiles_x + 0.5) * out.tile_size;
    map.cy = (seed_tile / out.tiles_x + 0.5) * out.tile_size;
    map.scale = std::max(image.width, image.height) / 2.0;
    {
        const double det = seed->ax * seed->by - seed->ay * seed->bx;
        const auto [u0, v0] = seed->index(map.cx, map.cy);
        map.u[0] = u0, map.u[1] = seed->by / det * map.scale, map.u[2] = -seed->bx / det * map.scale;
        map.v[0] = v0, map.v[1] = -seed->ay / det * map.scale, map.v[2] = seed->ax / det * map.scale;
    }
    // The map is corrected by the phase of the dots: summed as unit vectors at angle 2 pi u, the dots
    // of a block point to where their grid lines lie (the displaced ones left and right of a line cancel
    // out sideways), whatever their letters. A plane (later a quadratic surface) through the blocks'
    // phases is the map's error. Blocks are quarters of tiles; the blocks used widen ring by ring
    // around the seed, so that the error where the map is corrected stays well below half a step.
    {
        struct BlockPhase {
            double x, y, pu, pv, wu, wv;
        };
        const int rings = std::max(out.tiles_x, out.tiles_y);
        std::vector<BlockPhase> blocks;
        const int seed_x = static_cast<int>(seed_tile % out.tiles_x),
                  seed_y = static_cast<int>(seed_tile / out.tiles_x);
        int ring = 0;
        while (true) {
            const bool quadratic = ring >= 6;
            const bool whole_page =
                ring >= rings || (seed_x - ring <= 0 && seed_y - ring <= 0 &&
                                  seed_x + ring >= out.tiles_x - 1 && seed_y + ring >= out.tiles_y - 1);
            for (int pass = 0; pass < 2; ++pass) {
                blocks.clear();
                for (int ty = std::max(0, seed_y - ring); ty <= std::min(out.tiles_y - 1, seed_y + ring);
                     ++ty)
                    for (int tx = std::max(0, seed_x - ring); tx <= std::min(out.tiles_x - 1, seed_x + ring);
                         ++tx) {
                        const auto [ids, n] = tile_dots(static_cast<std::size_t>(ty) * out.tiles_x + tx);
                        if (n < 40) continue;
                        const double cx = (tx + 0.5) * out.tile_size, cy = (ty + 0.5) * out.tile_size;
                        double zu[4][2] = {}, zv[4][2] = {}, sx[4] = {}, sy[4] = {};
                        int count[4] = {};
                        // Far from the seed the map is already close: a quarter of the dots will do.
                        const std::size_t stride = ring >= 4 && !whole_page ? 4 : 1;
                        for (std::size_t k = 0; k < n; k += stride) {
                            const Dot& d = dots[ids[k]];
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
                            const double wu = std::hypot(zu[q][0], zu[q][1]),
                                         wv = std::hypot(zv[q][0], zv[q][1]);
                            // A block whose dots do not agree on a phase (not pattern, or a misfit) counts
                            // little.
                            if (wu < 0.3 * count[q] || wv < 0.3 * count[q]) continue;
                            blocks.push_back({sx[q] / count[q], sy[q] / count[q],
                                              std::atan2(zu[q][1], zu[q][0]) / (2 * M_PI),
                                              std::atan2(zv[q][1], zv[q][0]) / (2 * M_PI), wu, wv});
                        }
                    }
                if (blocks.size() < 3) break;
                const int terms = quadratic && blocks.size() >= 12 ? 6 : 3;
                double su[6][6] = {}, ru[6] = {}, sv[6][6] = {}, rv[6] = {};
                for (const BlockPhase& bp : blocks) {
                    double f[6];
                    map.features(bp.x, bp.y, f);
                    for (int p = 0; p < terms; ++p) {
                        for (int q = 0; q < terms; ++q)
                            su[p][q] += bp.wu * f[p] * f[q], sv[p][q] += bp.wv * f[p] * f[q];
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
                if (!solved) break;
                for (int p = 0; p < 6; ++p) map.u[p] -= ru[p], map.v[p] -= rv[p];
            }
            if (whole_page) break;
            ring = ring < 2 ? ring + 1 : std::min(rings, ring * 2);
        }
    }

    // Every tile takes the map's grid, or its own where the map fits it clearly worse (paper that is
    // not flat, a scanner that does not move evenly).
    out.tiles.assign(tile_count, Lattice{});
    std::vector<double> pitches;
    for (std::size_t t = 0; t < tile_count; ++t) {
        const double cx = (t % out.tiles_x + 0.5) * out.tile_size,
                     cy = (t / out.tiles_x + 0.5) * out.tile_size;
        Lattice l = map.lattice_at(cx, cy);
        const auto [ids, n] = tile_dots(t);
        if (n >= 200) {
            Lattice own = l;
            const double share = clean_share(l, dots, ids, n);
            if (share < 0.9 && refine(own, dots, ids, n, cx, cy)) {
                const auto [u0, v0] = l.index(cx, cy);
                const auto [x1, y1] = own.point(u0, v0);
                const double step = std::hypot(l.ax, l.ay);
                const bool keeps_indices = std::hypot(x1 - cx, y1 - cy) < 0.3 * step;
                if (keeps_indices && clean_share(own, dots, ids, n) > share + 0.02) l = own;
            }
            pitches.push_back(0.5 * (std::hypot(l.ax, l.ay) + std::hypot(l.bx, l.by)));
        }
        l.fitted = n > 0;
        out.tiles[t] = l;
    }
    out.pitch = pitches.empty() ? std::hypot(seed->ax, seed->ay) : median(pitches);
    {
        const Lattice centre = map.lattice_at(map.cx, map.cy);
        out.rotation = std::atan2(centre.ay, centre.ax) * 180 / M_PI;
    }

    // The grid's extent over the picture.
    double imin = 1e300, imax = -1e300, jmin = 1e300, jmax = -1e300;
    for (std::size_t t = 0; t < tile_count; ++t) {
        const int tx = static_cast<int>(t % out.tiles_x), ty = static_cast<int>(t / out.tiles_x);
        for (int corner = 0; corner < 4; ++corner) {
            const double x = std::min<double>(image.width, (tx + corner % 2) * out.tile_size);
            const double y = std::min<double>(image.height, (ty + corner / 2) * out.tile_size);
            const auto [u, v] = out.tiles[t].index(x, y);
            imin = std::min(imin, u), imax = std::max(imax, u);
            jmin = std::min(jmin, v), jmax = std::max(jmax, v);
        }
    }
    out.i0 = static_cast<int>(std::floor(imin)) - 1;
    out.j0 = static_cast<int>(std::floor(jmin)) - 1;
    out.cols = static_cast<int>(std::ceil(imax)) + 2 - out.i0;
    out.rows = static_cast<int>(std::ceil(jmax)) + 2 - out.j0;
    const int cols = out.cols, rows = out.rows;
    const std::size_t cell_count = static_cast<std::size_t>(cols) * rows;
    out.cells.assign(cell_count, ' ');

    // Letters.
    std::vector<char> nearest(cell_count, '?');  // the displaced letter nearest to an undisplaced dot
    std::vector<std::int32_t> first_dot(cell_count, -1);
    const double edge = 1.2 * out.pitch;
    for (std::size_t t = 0; t < tile_count; ++t) {
        const Lattice& l = out.tiles[t];
        const auto [ids, n] = tile_dots(t);
        for (std::size_t k = 0; k < n; ++k) {
            const Dot& d = dots[ids[k]];
            const auto [u, v] = l.index(d.x, d.y);
            const int i = static_cast<int>(std::lround(u)), j = static_cast<int>(std::lround(v));
            // The edge of the picture cuts dots and moves what is left of them: grid points near it are
            // left out, whatever their dots.
            const auto [gx, gy] = l.point(i, j);
            if (gx < edge || gy < edge || gx > image.width - edge || gy > image.height - edge) continue;
            const int c = i - out.i0, r = j - out.j0;
            if (c < 0 || r < 0 || c >= cols || r >= rows) continue;
            const std::size_t cell_index = static_cast<std::size_t>(r) * cols + c;
            char& cell = out.cells[cell_index];
            double du = u - i, dv = v - j;
            if (cell != ' ') {
                // A second dot in one grid cell: the two halves of one dot that noise split are merged;
                // two dots are a misprint.
                const std::int32_t first = first_dot[cell_index];
                if (first < 0 || cell == '?') {
                    cell = '?';
                    continue;
                }
                const Dot& e = dots[static_cast<std::size_t>(first)];
                if (std::hypot(e.x - d.x, e.y - d.y) > 0.35 * out.pitch) {
                    cell = '?';
                    continue;
                }
                const double w = e.mass + d.mass;
                const auto [mu, mv] =
                    l.index((e.x * e.mass + d.x * d.mass) / w, (e.y * e.mass + d.y * d.mass) / w);
                du = mu - i, dv = mv - j;
                first_dot[cell_index] = -1;
            } else {
                first_dot[cell_index] = static_cast<std::int32_t>(ids[k]);
            }
            const char letter = classify(du, dv);
            cell = letter;
            if (letter == '.') nearest[cell_index] = dominant_letter(du, dv);
        }
    }
    // A grid point without a dot amid code: look again for a faint dot there, with a threshold of its
    // own (half-way to its darkest pixel), as a blurred or badly lit dot can stay above the block's.
    {
        const int reach = std::max(1, static_cast<int>(0.42 * out.pitch));
        for (int r = 1; r + 1 < rows; ++r)
            for (int c = 1; c + 1 < cols; ++c) {
                const std::size_t k = static_cast<std::size_t>(r) * cols + c;
                if (out.cells[k] != ' ') continue;
                const int around = is_code(out.cells[k - 1]) + is_code(out.cells[k + 1]) +
                                   is_code(out.cells[k - cols]) + is_code(out.cells[k + cols]);
                if (around < 2) continue;
                const auto [x, y] = out.pixel_of(c, r);
                const int px = static_cast<int>(x), py = static_cast<int>(y);
                if (px - reach < 0 || py - reach < 0 || px + reach >= image.width ||
                    py + reach >= image.height)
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
                const Lattice* l = out.lattice_at(sx / w, sy / w);
                const auto [u, v] = l->index(sx / w, sy / w);
                const double du = u - (c + out.i0), dv = v - (r + out.j0);
                const char letter = classify(du, dv);
                if (letter == '.' || letter == '?') continue;  // faint and undisplaced: not sure enough
                out.cells[k] = letter;
            }
    }
    // Ink where a dot should be; undisplaced dots amid code (a misread, not a frame).
    std::vector<std::uint8_t> undisplaced(cell_count);
    for (std::size_t k = 0; k < cell_count; ++k) undisplaced[k] = out.cells[k] == '.';
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            char& cell = out.cells[static_cast<std::size_t>(r) * cols + c];
            if (cell == ' ') {
                const auto [x, y] = out.pixel_of(c, r);
                const int px = static_cast<int>(x), py = static_cast<int>(y);
                if (x >= edge && y >= edge && x <= image.width - edge && y <= image.height - edge) {
                    const int limit = thresholds.at(px, py);
                    const std::size_t b = static_cast<std::size_t>(py / thresholds.block) * thresholds.bx +
                                          px / thresholds.block;
                    if ((limit > 0 && image.at(px, py) < limit) ||
                        (limit == 0 && thresholds.white[b] < 128 && image.at(px, py) < 128))
                        cell = '#';
                }
            } else if (cell == '.') {
                // Undisplaced dots come in frames: lines along the edges of areas. One that is not on such a
                // line (five or more in a row or column) is a code dot displaced less than it should be.
                auto dot_at = [&](int c2, int r2) {
                    return c2 >= 0 && r2 >= 0 && c2 < cols && r2 < rows &&
                           undisplaced[static_cast<std::size_t>(r2) * cols + c2];
                };
                auto run = [&](int dc, int dr) {
                    int n = 1;
                    for (int k = 1; k < 5 && dot_at(c + k * dc, r + k * dr); ++k) ++n;
                    for (int k = 1; k < 5 && dot_at(c - k * dc, r - k * dr); ++k) ++n;
                    return n;
                };
                const bool on_line = run(1, 0) >= 5 || run(0, 1) >= 5;
                if (!on_line) cell = nearest[static_cast<std::size_t>(r) * cols + c];
            }
        }

    // Rotations of the 6-dot runs down every column and along every row.
    static const WindowDecoder decoder;
    std::vector<std::int8_t> codes(cell_count), down(cell_count, -1), along(cell_count, -1);
    for (std::size_t k = 0; k < cell_count; ++k)
        codes[k] = static_cast<std::int8_t>(letter_code(out.cells[k]));
    for (int r = 0; r + 6 <= rows; ++r)
        for (int c = 0; c < cols; ++c) {
            unsigned run = 0;
            bool ok = true;
            for (int n = 0; n < 6 && ok; ++n) {
                const int code = codes[static_cast<std::size_t>(r + n) * cols + c];
                ok = code >= 0;
                run |= static_cast<unsigned>(code & 1) << n;
            }
            if (ok)
                down[static_cast<std::size_t>(r) * cols + c] =
                    static_cast<std::int8_t>(decoder.main_run_start(run));
        }
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c + 6 <= cols; ++c) {
            unsigned run = 0;
            bool ok = true;
            for (int n = 0; n < 6 && ok; ++n) {
                const int code = codes[static_cast<std::size_t>(r) * cols + c + n];
                ok = code >= 0;
                run |= static_cast<unsigned>((code >> 1) & 1) << n;
            }
            if (ok)
                along[static_cast<std::size_t>(r) * cols + c] =
                    static_cast<std::int8_t>(decoder.main_run_start(run));
        }

    // Every complete window.
    struct Decoded {
        std::int32_t x = -1, y = -1;
        std::int16_t sections = -1;
    };
    std::vector<Decoded> decoded(cell_count);
    for (int r = 0; r + 6 <= rows; ++r)
        for (int c = 0; c + 6 <= cols; ++c) {
            int columns[6], rows6[6];
            bool ok = true;
            for (int k = 0; k < 6 && ok; ++k) {
                columns[k] = down[static_cast<std::size_t>(r) * cols + c + k];
                rows6[k] = along[static_cast<std::size_t>(r + k) * cols + c];
                ok = columns[k] >= 0 && rows6[k] >= 0;
            }
            if (!ok) continue;
            const auto p = decoder.decode(columns, rows6);
            if (!p) continue;
            decoded[static_cast<std::size_t>(r) * cols + c] = {static_cast<std::int32_t>(p->x),
                                                               static_cast<std::int32_t>(p->y),
                                                               static_cast<std::int16_t>(p->sx + 63 * p->sy)};
        }

    // Accepted: a neighbour (which shares most dots) and windows at least six steps away in other rows
    // and other columns (which share none of its dots) decode to the positions that fit. A misread dot,
    // or a row or column misread the same way, still gives nearby windows positions that may agree with
    // each other, but never with windows that do not contain the misread dots.
    out.windows.assign(cell_count, Window{});
    std::vector<std::uint8_t> accepted(cell_count, 0);
    auto agrees = [&](const Decoded& d, int c, int r, int dc, int dr) {
        const int c2 = c + dc, r2 = r + dr;
        if (c2 < 0 || r2 < 0 || c2 + 6 > cols || r2 + 6 > rows) return false;
        const Decoded& e = decoded[static_cast<std::size_t>(r2) * cols + c2];
        return e.sections == d.sections && e.x == d.x + dc && e.y == d.y + dr;
    };
    for (int r = 0; r + 6 <= rows; ++r)
        for (int c = 0; c + 6 <= cols; ++c) {
            const Decoded& d = decoded[static_cast<std::size_t>(r) * cols + c];
            if (d.sections < 0) continue;
            bool near = false, far = false;
            for (int dr = -1; dr <= 1 && !near; ++dr)
                for (int dc = -1; dc <= 1 && !near; ++dc) near = (dr || dc) && agrees(d, c, r, dc, dr);
            // Columns confirmed by a window in other columns, rows by one in other rows.
            bool other_columns = false, other_rows = false;
            for (int step : {6, 7, 9, 12, 16}) {
                if (far || !near) break;
                for (int sr : {-step, step})
                    for (int sc : {-step, step}) far = far || agrees(d, c, r, sc, sr);
                other_columns = other_columns || agrees(d, c, r, step, 0) || agrees(d, c, r, -step, 0);
                other_rows = other_rows || agrees(d, c, r, 0, step) || agrees(d, c, r, 0, -step);
                far = far || (other_columns && other_rows);
            }
            const int agree = near && far ? 2 : 0;
            if (agree >= 2) {
                accepted[static_cast<std::size_t>(r) * cols + c] = 1;
                Window& w = out.windows[static_cast<std::size_t>(r) * cols + c];
                w.state = WindowState::decoded;
                w.x = d.x;
                w.y = d.y;
                w.sx = static_cast<std::uint8_t>(d.sections % 63);
                w.sy = static_cast<std::uint8_t>(d.sections / 63);
            }
        }

    // A window that decodes to the position that fits an accepted neighbour is right by that alone:
    // acceptance spreads, into strips too narrow to hold windows that share no dots.
    {
        std::deque<std::size_t> queue;
        for (std::size_t k = 0; k < cell_count; ++k)
            if (accepted[k]) queue.push_back(k);
        while (!queue.empty()) {
            const std::size_t k = queue.front();
            queue.pop_front();
            const int c = static_cast<int>(k % cols), r = static_cast<int>(k / cols);
            const Window& w = out.windows[k];
            for (int dr = -1; dr <= 1; ++dr)
                for (int dc = -1; dc <= 1; ++dc) {
                    const int c2 = c + dc, r2 = r + dr;
                    if ((dr == 0 && dc == 0) || c2 < 0 || r2 < 0 || c2 + 6 > cols || r2 + 6 > rows) continue;
                    const std::size_t m = static_cast<std::size_t>(r2) * cols + c2;
                    const Decoded& e = decoded[m];
                    if (accepted[m] || e.sections != w.sx + 63 * w.sy || e.x != w.x + dc || e.y != w.y + dr)
                        continue;
                    accepted[m] = 1;
                    Window& n = out.windows[m];
                    n.state = WindowState::decoded;
                    n.x = e.x;
                    n.y = e.y;
                    n.sx = w.sx;
                    n.sy = w.sy;
                    queue.push_back(m);
                }
        }
    }

    // Areas of the decoded windows, by translation and sections.
    out.window_area.assign(cell_count, -1);
    std::unordered_map<PositionKey, int, PositionKeyHash> keys;
    PositionKey last_key{0, 0, -1};
    int last_area = -1;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            const std::size_t k = static_cast<std::size_t>(r) * cols + c;
            if (!accepted[k]) continue;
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
    // Area of every cell that a decoded window covers (the last one painted wins).
    std::vector<std::int32_t> cell_area(cell_count, -1);
    for (int r = 0; r + 6 <= rows; ++r)
        for (int c = 0; c + 6 <= cols; ++c) {
            const int a = out.window_area[static_cast<std::size_t>(r) * cols + c];
            if (a < 0) continue;
            for (int j = 0; j < 6; ++j)
                for (int i = 0; i < 6; ++i) cell_area[static_cast<std::size_t>(r + j) * cols + c + i] = a;
        }
    // Gaps: missing dots (or ink) between code of one area, along a row or a column.
    auto mark_gaps = [&](int lines, int length, auto index) {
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
    mark_gaps(rows, cols, [&](int line, int p) { return static_cast<std::size_t>(line) * cols + p; });
    mark_gaps(cols, rows, [&](int line, int p) { return static_cast<std::size_t>(p) * cols + line; });

    // Windows of an area that do not decode: every cell code, unreadable, ink or gap, and at least one
    // of them code or gap.
    {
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
                if (accepted[k]) continue;
                int b = 0, g = 0;
                for (int j = 0; j < 6; ++j) {
                    b += bad6[k + static_cast<std::size_t>(j) * cols];
                    g += good6[k + static_cast<std::size_t>(j) * cols];
                }
                if (b == 0 && g > 0) out.windows[k].state = WindowState::failing;
            }
    }

    // Failing windows join the area they touch (breadth first from the decoded ones).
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

    // Counts, extents and the failing regions of every area.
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
    // Areas that do not decode may be dotcode strips: the rectangle of their code dots goes to the strip
    // reader, which accepts a message only when its checksum holds. Pieces of one strip (split where a
    // column of windows does not read) lie next to each other: pieces that touch are read together.
    {
        std::vector<CellBox> code(out.areas.size());
        for (std::size_t k = 0; k < out.areas.size(); ++k) {
            const Area& a = out.areas[k];
            if (a.decodes) continue;
            for (int r = std::max(0, a.cells.r0); r <= std::min(rows - 1, a.cells.r1); ++r)
                for (int c = std::max(0, a.cells.c0); c <= std::min(cols - 1, a.cells.c1); ++c)
                    if (is_code(out.cells[static_cast<std::size_t>(r) * cols + c])) code[k].add(c, r);
        }
        auto touch = [](const CellBox& x, const CellBox& y) {
            return !x.empty() && !y.empty() && x.c0 <= y.c1 + 3 && y.c0 <= x.c1 + 3 && x.r0 <= y.r1 + 3 &&
                   y.r0 <= x.r1 + 3;
        };
        for (std::size_t k = 0; k < out.areas.size(); ++k) {
            if (code[k].empty() || out.areas[k].part_of >= 0) continue;
            for (bool grown = true; grown;) {
                grown = false;
                for (std::size_t m = k + 1; m < out.areas.size(); ++m) {
                    if (code[m].empty() || out.areas[m].part_of >= 0 || !touch(code[k], code[m])) continue;
                    out.areas[m].part_of = static_cast<int>(k);
                    code[k].add(code[m].c0, code[m].r0);
                    code[k].add(code[m].c1, code[m].r1);
                    grown = true;
                }
            }
            std::vector<std::string> strip_rows;
            for (int r = code[k].r0; r <= code[k].r1; ++r) {
                std::string line;
                for (int c = code[k].c0; c <= code[k].c1; ++c) {
                    const char cell = out.cells[static_cast<std::size_t>(r) * cols + c];
                    line += is_code(cell) ? cell : ' ';
                }
                strip_rows.push_back(std::move(line));
            }
            Area& a = out.areas[k];
            a.strip = read_dotcode(strip_rows);
            if (!a.is_strip()) {
                // Not a strip: the pieces stay areas of their own.
                for (Area& other : out.areas)
                    if (other.part_of == static_cast<int>(k)) other.part_of = -1;
                continue;
            }
            for (const Area& other : out.areas)
                if (other.part_of == static_cast<int>(k)) a.failing += other.failing;
            a.cells = code[k];
        }
    }
    return out;
}

}  // namespace dotra::read
