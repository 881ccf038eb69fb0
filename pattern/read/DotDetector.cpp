#include "pattern/read/DotDetector.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <numeric>
#include <thread>

#include <emmintrin.h>

#include "pattern/read/Bands.h"

namespace dotra::read {

namespace {

constexpr double kInkShare = 0.58;  // a pixel is ink when this share of the way from paper to the darkest ink

struct Blob {
    double w = 0, sx = 0, sy = 0;
    int n = 0, x0 = 0, x1 = 0, y0 = 0, y1 = 0, darkest = 255, white = 0;
    int parent = -1;
    std::uint64_t start = 0;  // the row and column of its first run: blobs of a picture are in this order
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

// Specks far lighter than the dots (single pixels of noise beside dots of many) are no dots: they would
// put a second dot into a grid cell, or a dot where there is none. Where the dots themselves are single
// pixels the median is one too, and nothing is dropped.
void drop_specks(std::vector<Dot>& dots) {
    if (dots.size() < 100) return;
    std::vector<double> mass(dots.size());
    for (std::size_t k = 0; k < dots.size(); ++k) mass[k] = dots[k].mass;
    auto mid = mass.begin() + static_cast<std::ptrdiff_t>(mass.size() / 2);
    std::nth_element(mass.begin(), mid, mass.end());
    const double least = 0.3 * *mid;  // a pixel of noise beside dots of four pixels is a speck
    std::erase_if(dots, [&](const Dot& d) { return d.mass < least; });
}

// The ink level of a block whose dark pixels stand alone: dots drawn one pixel each (a renderer without
// anti-aliasing at a resolution that rounds them down) set no level from pixel pairs. Taken only when
// there are about as many such pixels as the block has grid points, not the few of noise; 0 otherwise.
std::uint8_t lone_pixel_ink(const GreyImage& image, int block, int bx, int by, int white, double pitch) {
    const int x0 = bx * block, x1 = std::min(image.width, x0 + block);
    const int y0 = by * block, y1 = std::min(image.height, y0 + block);
    int darkest = 255;
    for (int y = y0; y < y1; ++y) {
        const std::uint8_t* row = image.pixels.data() + static_cast<std::size_t>(y) * image.width;
        darkest = std::min<int>(darkest, *std::min_element(row + x0, row + x1));
    }
    if (white - darkest < kMinContrast) return 0;
    const int level = white - static_cast<int>(std::lround(kInkShare * (white - darkest)));
    int dark = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) dark += image.at(x, y) < level;
    const double points = (x1 - x0) * (y1 - y0) / (pitch * pitch);
    return dark >= 4 && 3 * dark >= points && dark <= 2 * points ? static_cast<std::uint8_t>(level) : 0;
}

// The blocks of the picture, with no ink and white paper until their levels are known.
Thresholds threshold_blocks(const GreyImage& image, double pitch) {
    Thresholds t;
    t.block = std::clamp(static_cast<int>(std::lround(4 * pitch)), 12, 64);
    t.bx = (image.width + t.block - 1) / t.block;
    t.by = (image.height + t.block - 1) / t.block;
    const std::size_t n = static_cast<std::size_t>(t.bx) * t.by;
    t.ink.assign(n, 0);
    t.white.assign(n, 255);
    return t;
}

// The levels of the blocks, block row after block row as the picture's rows arrive (feed: none when
// they are all there), calling levelled(n) once block rows [0, n) have theirs. False when the picture
// ended early.
template <class Levelled>
bool set_levels(const GreyImage& image, double pitch, Thresholds& t, const RowFeed* feed,
                const Levelled& levelled) {
    const std::size_t n = static_cast<std::size_t>(t.bx) * t.by;
    std::vector<std::uint8_t> lo(n, 255), hi(n, 0);
    // Levels of pixel pairs (a pixel and the next one in its row), so that a single pixel of noise sets
    // neither paper nor ink: taken column by column over the rows of a block first, 16 pixels at a
    // time, then over the columns of each block.
    const int width = image.width;
    std::vector<std::uint8_t> column_lo(static_cast<std::size_t>(width)), column_hi(column_lo.size());
    auto block_row_levels = [&](int by) {
        std::fill(column_lo.begin(), column_lo.end(), 255);
        std::fill(column_hi.begin(), column_hi.end(), 0);
        const int y1 = std::min(image.height, (by + 1) * t.block);
        for (int y = by * t.block; y < y1; ++y) {
            const std::uint8_t* row = image.pixels.data() + static_cast<std::size_t>(y) * width;
            int x = 0;
            for (; x + 17 <= width; x += 16) {
                const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
                const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x + 1));
                auto* clo = reinterpret_cast<__m128i*>(column_lo.data() + x);
                auto* chi = reinterpret_cast<__m128i*>(column_hi.data() + x);
                _mm_storeu_si128(clo, _mm_min_epu8(_mm_loadu_si128(clo), _mm_max_epu8(a, b)));
                _mm_storeu_si128(chi, _mm_max_epu8(_mm_loadu_si128(chi), _mm_min_epu8(a, b)));
            }
            for (; x < width; ++x) {
                const std::uint8_t a = row[x], b = row[std::min(x + 1, width - 1)];
                column_lo[x] = std::min(column_lo[x], std::max(a, b));
                column_hi[x] = std::max(column_hi[x], std::min(a, b));
            }
        }
        const std::size_t base = static_cast<std::size_t>(by) * t.bx;
        for (int b = 0; b < t.bx; ++b) {
            const int x0 = b * t.block, x1 = std::min(width, x0 + t.block);
            lo[base + b] = *std::min_element(column_lo.begin() + x0, column_lo.begin() + x1);
            hi[base + b] = *std::max_element(column_hi.begin() + x0, column_hi.begin() + x1);
        }
    };
    // Block row by from its own levels and those of the rows beside it.
    auto set_block_row = [&](int by) {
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
            else
                t.ink[i] = lone_pixel_ink(image, t.block, bx, by, mx, pitch);
        }
    };
    for (int by = 0; by < t.by; ++by) {
        if (!rows_there(feed, std::min(image.height, (by + 1) * t.block))) return false;
        block_row_levels(by);
        if (by == 0) continue;
        set_block_row(by - 1);
        levelled(by);
    }
    if (t.by > 0) {
        set_block_row(t.by - 1);
        levelled(t.by);
    }
    return true;
}

}  // namespace

Thresholds local_thresholds(const GreyImage& image, double pitch) {
    Thresholds t = threshold_blocks(image, pitch);
    set_levels(image, pitch, t, nullptr, [](int) {});
    return t;
}

namespace {

// Dots that grew in printing (dot gain) still count, up to three quarters of a step across.
int max_dot_extent(double pitch) { return std::max(2, static_cast<int>(0.75 * pitch)); }

// The dots whose top row lies in [first, last), found in the rows [from, to) of the picture, in the
// order of their first runs (keys: row and column). A speck that reaches the rows above `first` shows
// in row `from` = first - 1 and is left to the band above; one that runs past `to` shows taller than
// a dot and is no dot, as it is not in the whole picture either: so bands read apart find exactly the
// dots of the picture read whole, with `to` more than a dot's extent past `last`.
void find_band(const GreyImage& image, const Thresholds& t, double pitch, int first, int last, int from,
               int to, std::vector<Dot>& dots, std::vector<std::uint64_t>& keys) {
    const int max_extent = max_dot_extent(pitch);
    const int max_pixels = std::max(4, static_cast<int>(0.55 * pitch * pitch));
    std::vector<Blob> blobs;
    blobs.reserve(static_cast<std::size_t>(image.width / pitch * (to - from) / pitch) + 1024);
    std::vector<Run> previous, current;
    std::vector<std::uint8_t> limit(static_cast<std::size_t>(image.width)), white(limit.size());
    for (int y = from; y < to; ++y) {
        const std::uint8_t* row = image.pixels.data() + static_cast<std::size_t>(y) * image.width;
        if (y == from || y % t.block == 0) {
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
            // Paper is most of a page: skip it 16 pixels at a time, up to the first pixel of ink.
            while (x + 16 <= image.width) {
                const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
                const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(limit.data() + x));
                // p >= l exactly where max(p, l) == p.
                const unsigned paper =
                    static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(p, l), p)));
                if (paper != 0xffff) {
                    x += __builtin_ctz(~paper);
                    break;
                }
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
                blob.start = static_cast<std::uint64_t>(y) << 32 | static_cast<std::uint32_t>(blob.x0);
                blobs.push_back(blob);
            }
            current.push_back({blob.x0, blob.x1, id});
        }
        std::swap(previous, current);
    }
    for (const Blob& blob : blobs) {
        if (blob.parent >= 0 || blob.w <= 0 || blob.y0 < first || blob.y0 >= last) continue;
        if (blob.x1 - blob.x0 + 1 > max_extent || blob.y1 - blob.y0 + 1 > max_extent) continue;
        if (blob.n > max_pixels || blob.white - blob.darkest < kMinContrast) continue;
        dots.push_back({blob.sx / blob.w, blob.sy / blob.w, blob.w / 255.0});
        keys.push_back(blob.start);
    }
}

}  // namespace

namespace {

// The dots of the bands (with their keys: row and column of their first runs) in the order of the
// whole picture. A band's dots are in order; so are the bands, unless a dot starts in the next band (its
// top row here, its first run further down) and goes among its dots.
std::vector<Dot> in_picture_order(const std::vector<std::vector<Dot>>& dots,
                                  const std::vector<std::vector<std::uint64_t>>& keys) {
    const std::size_t bands = dots.size();
    std::size_t total = 0;
    bool in_order = true;
    const std::uint64_t* last_key = nullptr;
    for (std::size_t k = 0; k < bands; ++k) {
        total += dots[k].size();
        if (keys[k].empty()) continue;
        in_order = in_order && (!last_key || *last_key < keys[k].front());
        last_key = &keys[k].back();
    }
    std::vector<Dot> all;
    all.reserve(total);
    for (std::size_t k = 0; k < bands; ++k) all.insert(all.end(), dots[k].begin(), dots[k].end());
    if (in_order) return all;
    std::vector<std::uint64_t> all_keys;
    all_keys.reserve(total);
    for (std::size_t k = 0; k < bands; ++k) all_keys.insert(all_keys.end(), keys[k].begin(), keys[k].end());
    std::vector<std::uint32_t> order(all.size());
    std::iota(order.begin(), order.end(), 0u);
    std::sort(order.begin(), order.end(),
              [&](std::uint32_t a, std::uint32_t b) { return all_keys[a] < all_keys[b]; });
    std::vector<Dot> sorted;
    sorted.reserve(all.size());
    for (const std::uint32_t k : order) sorted.push_back(all[k]);
    return sorted;
}

// The dots of the picture in bands of rows taken in turn by `threads` threads (the calling one among
// them). The calling thread first runs set_levels(levelled), which sets the levels of the blocks and
// calls levelled(n) whenever block rows [0, n) have theirs: each band is read as soon as the levels of
// its rows are set. The dots are those of the picture read whole, in its order, whatever the threads
// and the bands.
template <class SetLevels>
std::vector<Dot> find_dots_in_bands(const GreyImage& image, const Thresholds& t, double pitch,
                                    unsigned threads, const SetLevels& set_levels) {
    const int extent = max_dot_extent(pitch);
    const int band_rows = std::max(64, 4 * extent);
    const int bands = (image.height + band_rows - 1) / band_rows;
    auto rows_of = [&](int k) {
        const int first = k * band_rows, last = std::min(image.height, first + band_rows);
        return std::array<int, 4>{first, last, std::max(0, first - 1),
                                  std::min(image.height, last + extent + 1)};
    };
    std::vector<std::vector<Dot>> dots(static_cast<std::size_t>(bands));
    std::vector<std::vector<std::uint64_t>> keys(dots.size());
    std::mutex mutex;
    std::condition_variable more;
    int ready = 0, next = 0;  // bands whose levels are set; the first not yet taken
    bool ended = false;
    auto levelled = [&](int block_rows) {
        int added = 0;
        {
            std::lock_guard<std::mutex> lock(mutex);
            for (; ready < bands && (rows_of(ready)[3] - 1) / t.block < block_rows; ++ready) ++added;
        }
        for (; added > 0; --added) more.notify_one();
    };
    auto work = [&] {
        for (;;) {
            int k = 0;
            {
                std::unique_lock<std::mutex> lock(mutex);
                more.wait(lock, [&] { return next < ready || ended; });
                if (next >= ready) return;
                k = next++;
            }
            const auto [first, last, from, to] = rows_of(k);
            find_band(image, t, pitch, first, last, from, to, dots[k], keys[k]);
        }
    };
    std::vector<std::thread> workers;
    const unsigned helpers = std::min<unsigned>(std::max(1u, threads), static_cast<unsigned>(bands)) - 1;
    workers.reserve(helpers);
    for (unsigned k = 0; k < helpers; ++k) workers.emplace_back(work);
    set_levels(levelled);
    {
        std::lock_guard<std::mutex> lock(mutex);
        ended = true;
    }
    more.notify_all();
    work();
    for (std::thread& w : workers) w.join();
    return in_picture_order(dots, keys);
}

}  // namespace

namespace {

// The dots by tile: a counting sort that keeps their order within a tile, in chunks of dots on the
// threads (each chunk counts its dots in every tile, then places them after those of the chunks
// before it).
void bin_by_tile(PageDots& out, int width, int height, unsigned threads) {
    const std::vector<Dot>& dots = out.dots;
    out.tile_size = std::max(32, static_cast<int>(std::lround(32 * out.nominal)));
    out.tiles_x = (width + out.tile_size - 1) / out.tile_size;
    out.tiles_y = (height + out.tile_size - 1) / out.tile_size;
    const std::size_t tiles = out.tile_count();
    const int n = static_cast<int>(dots.size());
    const int chunks = band_count(n, 1 << 16, std::min(threads, 16u));
    std::vector<std::uint32_t> tile(dots.size()), at(static_cast<std::size_t>(chunks) * tiles, 0);
    run_bands(n, chunks, [&](int first, int last, int chunk) {
        std::uint32_t* count = at.data() + static_cast<std::size_t>(chunk) * tiles;
        for (int k = first; k < last; ++k) {
            const Dot& d = dots[static_cast<std::size_t>(k)];
            const int tx = std::min(out.tiles_x - 1, static_cast<int>(d.x / out.tile_size));
            const int ty = std::min(out.tiles_y - 1, static_cast<int>(d.y / out.tile_size));
            tile[static_cast<std::size_t>(k)] = static_cast<std::uint32_t>(ty * out.tiles_x + tx);
            ++count[tile[static_cast<std::size_t>(k)]];
        }
    });
    out.starts.assign(tiles + 1, 0);
    std::uint32_t place = 0;
    for (std::size_t t = 0; t < tiles; ++t) {
        out.starts[t] = place;
        for (int chunk = 0; chunk < chunks; ++chunk) {
            std::uint32_t& a = at[static_cast<std::size_t>(chunk) * tiles + t];
            const std::uint32_t count = a;
            a = place;
            place += count;
        }
    }
    out.starts[tiles] = place;
    out.order.resize(dots.size());
    run_bands(n, chunks, [&](int first, int last, int chunk) {
        std::uint32_t* next = at.data() + static_cast<std::size_t>(chunk) * tiles;
        for (int k = first; k < last; ++k)
            out.order[next[tile[static_cast<std::size_t>(k)]]++] = static_cast<std::uint32_t>(k);
    });
}

}  // namespace

std::vector<Dot> find_dots_local(const GreyImage& image, const Thresholds& t, double pitch,
                                 unsigned threads) {
    return find_dots_in_bands(image, t, pitch, threads, [&](const auto& levelled) { levelled(t.by); });
}

PageDots detect_dots(const GreyImage& image, double nominal_pitch, unsigned threads, const RowFeed* feed) {
    PageDots out;
    out.nominal = nominal_pitch;
    if (image.width <= 0 || image.height <= 0 || nominal_pitch <= 0) return out;
    // The levels are set on this thread while the others find the dots of the rows already levelled.
    out.thresholds = threshold_blocks(image, nominal_pitch);
    bool whole = true;
    out.dots = find_dots_in_bands(image, out.thresholds, nominal_pitch, threads, [&](const auto& levelled) {
        whole = set_levels(image, nominal_pitch, out.thresholds, feed, levelled);
    });
    if (!whole) {
        out.dots.clear();
        return out;
    }
    drop_specks(out.dots);
    bin_by_tile(out, image.width, image.height, threads);
    return out;
}

}  // namespace dotra::read
