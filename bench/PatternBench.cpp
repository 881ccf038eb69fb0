// Speed of the position code: dots per second for page-sized windows.
#include <benchmark/benchmark.h>

#include <string>

#include "pattern/code/PatternCode.h"

namespace {

// An A4 page is 701 x 991 grid points.
constexpr int kPageCols = 701;
constexpr int kPageRows = 991;

// Times one window of a page's size starting at (x0, y0). The grid is allocated once, outside the
// loop, so allocation is not measured.
void run_window(benchmark::State& state, int x0, int y0, int overwrite) {
    std::string grid(static_cast<std::size_t>(kPageCols) * kPageRows, ' ');
    for (auto _ : state) {
        // Without this the second round would meet the dots of the first instead of blanks. The
        // refill lies inside the timed loop and counts in the result.
        if (!overwrite) std::fill(grid.begin(), grid.end(), ' ');
        dotra::generate_pattern(x0, y0, kPageCols, kPageRows, 0, 0, kPageCols, dotra::kDotAlphabet,
                                grid.data(), overwrite);
        benchmark::DoNotOptimize(grid.data());
        // Makes the compiler treat the grid as read, so the writes cannot be dropped.
        benchmark::ClobberMemory();
    }
    // Each round counts 701 x 991 = 694691 dots.
    state.counters["dots/s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kPageCols * kPageRows, benchmark::Counter::kIsRate);
}

void BM_PageWindowNearOrigin(benchmark::State& state) { run_window(state, 0, 0, 1); }
void BM_PageWindowFarOut(benchmark::State& state) { run_window(state, 400000000, 300000000, 1); }
void BM_PageWindowFillBlanks(benchmark::State& state) { run_window(state, 5000, 7000, 0); }

// A small window far out: the fast start dominates.
void BM_SmallWindowFarOut(benchmark::State& state) {
    // Exactly 6 x 6 cells with a row step of 6, and no closing null.
    char grid[36];
    int x = 400000000;
    for (auto _ : state) {
        dotra::generate_pattern(x, 300000000, 6, 6, 0, 0, 6, dotra::kDotAlphabet, grid, 1);
        benchmark::DoNotOptimize(grid);
        // Switches between two origins, so successive calls do not ask for the same window.
        x = x == 400000000 ? 400000123 : 400000000;
    }
}

}  // namespace

BENCHMARK(BM_PageWindowNearOrigin);
BENCHMARK(BM_PageWindowFarOut);
BENCHMARK(BM_PageWindowFillBlanks);
BENCHMARK(BM_SmallWindowFarOut);
BENCHMARK_MAIN();
