// The reader's stages work on a page in bands (of picture rows, grid rows or tiles) that do not depend
// on one another, on a few threads: the first band on the calling thread, each other on one of its own.
// A band writes only its own part of the result, so the result is the same whatever the threads.
#pragma once

#include <algorithm>
#include <thread>
#include <vector>

namespace dotra::read {

// Bands for `items` items on up to `threads` threads, each of at least `least` items (at least one).
inline int band_count(long long items, long long least, unsigned threads) {
    return static_cast<int>(std::clamp<long long>(items / std::max(1LL, least), 1, std::max(1u, threads)));
}

// First item of band k of `bands` over `items` items (band k runs to the first of band k + 1).
inline int band_start(long long items, int k, int bands) { return static_cast<int>(items * k / bands); }

// band(first, last, k) for every band k of [0, items); returns when all are done.
template <class Band>
void run_bands(int items, int bands, const Band& band) {
    if (bands <= 1) {
        band(0, items, 0);
        return;
    }
    std::vector<std::thread> workers;
    workers.reserve(static_cast<std::size_t>(bands) - 1);
    for (int k = 1; k < bands; ++k)
        workers.emplace_back([&band, items, bands, k] {
            band(band_start(items, k, bands), band_start(items, k + 1, bands), k);
        });
    band(0, band_start(items, 1, bands), 0);
    for (std::thread& w : workers) w.join();
}

}  // namespace dotra::read
