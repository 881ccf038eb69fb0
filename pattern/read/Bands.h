// The reader's stages work on a page in bands (of picture rows, grid rows or tiles) that do not depend
// on one another, on a few threads: the calling thread and threads kept for the purpose take the bands
// in turn. A band writes only its own part of the result, so the result is the same whatever the
// threads.
#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace dotra::read {

// Bands for `items` items on up to `threads` threads, each of at least `least` items (at least one).
inline int band_count(long long items, long long least, unsigned threads) {
    return static_cast<int>(std::clamp<long long>(items / std::max(1LL, least), 1, std::max(1u, threads)));
}

// First item of band k of `bands` over `items` items (band k runs to the first of band k + 1).
inline int band_start(long long items, int k, int bands) { return static_cast<int>(items * k / bands); }

// band(k) for every k of [0, bands), on the calling thread and the threads kept for bands (one a core
// but one, started when first needed: starting threads for each stage took longer than some stages).
// Returns when all are done; an exception of a band is thrown again here once none runs any more.
void run_band_jobs(int bands, const std::function<void(int)>& band);

// band(first, last, k) for every band k of [0, items); returns when all are done.
template <class Band>
void run_bands(int items, int bands, const Band& band) {
    if (bands <= 1) {
        band(0, items, 0);
        return;
    }
    run_band_jobs(bands,
                  [&](int k) { band(band_start(items, k, bands), band_start(items, k + 1, bands), k); });
}

// The allocator of a stage's buffers that its bands fill whole: elements are default-initialised
// (left as they are, for types without initialisers) rather than zeroed, so that the memory is first
// touched by the bands themselves, on their threads, not by one thread beforehand.
template <class T>
struct BandFilled : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = BandFilled<U>;
    };
    BandFilled() = default;
    template <class U>
    BandFilled(const BandFilled<U>&) noexcept {}
    template <class U>
    void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

template <class T>
using BandVector = std::vector<T, BandFilled<T>>;

}  // namespace dotra::read
