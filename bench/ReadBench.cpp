// Speed of reading a page: an A4 page at 600 dpi (4960 x 7016 pixels, some 35 Mpixel) with its whole
// writing area of pattern, read and decoded by the page reader on one core. The goal is under 0.5 s.
#include <benchmark/benchmark.h>

#include <thread>

#include "pattern/read/AreaMap.h"
#include "pattern/read/DotDetector.h"
#include "pattern/read/LetterReader.h"
#include "pattern/read/PageReader.h"
#include "test/pattern/read/SyntheticPage.h"

namespace {

const dotra::read::GreyImage& a4_page(bool scanned) {
    auto make = [](bool scan) {
        dotra::test::ScanSettings s;
        if (scan) {
            s.rotation = 1.5;
            s.blur = 0.6;
            s.noise = 5;
            s.gradient = 0.15;
        }
        // 700 x 990 grid points from 0.3 mm in: the A4 template's page.
        const dotra::test::SyntheticSheet sheet(210, 297, 0.3, {{0, 0, 699, 989, 700, 1, 0, 0}}, s);
        return sheet.render();
    };
    static const dotra::read::GreyImage clean = make(false), scan = make(true);
    return scanned ? scan : clean;
}

void read_a4(benchmark::State& state, bool scanned) {
    const dotra::read::GreyImage& image = a4_page(scanned);
    std::size_t decoded = 0;
    for (auto _ : state) {
        const dotra::read::PageReading r = dotra::read::read_page(image, {600});
        decoded = 0;
        for (const auto& a : r.areas) decoded += a.decoded;
        benchmark::DoNotOptimize(decoded);
    }
    state.counters["windows"] = static_cast<double>(decoded);
    state.counters["Mpixel/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * image.width * image.height / 1e6,
                           benchmark::Counter::kIsRate);
}

void BM_ReadA4At600Dpi(benchmark::State& state) { read_a4(state, false); }
void BM_ReadA4At600DpiScanned(benchmark::State& state) { read_a4(state, true); }

// The area map alone, on the letters and accepted windows of the scanned page, on one thread and on all.
void BM_MapAreasA4(benchmark::State& state) {
    using namespace dotra::read;
    static const auto input = [] {
        const GreyImage& image = a4_page(true);
        const unsigned all = std::max(1u, std::thread::hardware_concurrency());
        const PageDots dots = detect_dots(image, 600 * 0.3 / 25.4, all);
        const PageGrid grid = fit_grid(dots, image.width, image.height, all);
        GridLetters letters = read_letters(image, dots, grid, true, all);
        std::vector<Window> windows = accept_windows(decode_windows(letters, all), grid.cols, grid.rows, all);
        return std::pair{std::move(letters), std::move(windows)};
    }();
    const unsigned threads = state.range(0) > 0 ? static_cast<unsigned>(state.range(0))
                                                : std::max(1u, std::thread::hardware_concurrency());
    std::size_t areas = 0;
    for (auto _ : state) {
        state.PauseTiming();
        GridLetters letters = input.first;
        std::vector<Window> windows = input.second;
        state.ResumeTiming();
        areas = map_areas(std::move(letters), std::move(windows), threads).areas.size();
        benchmark::DoNotOptimize(areas);
    }
    state.counters["areas"] = static_cast<double>(areas);
    state.counters["threads"] = threads;
}

}  // namespace

BENCHMARK(BM_ReadA4At600Dpi)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ReadA4At600DpiScanned)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_MapAreasA4)->Unit(benchmark::kMillisecond)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Arg(0);  // 0: every
                                                                                                  // core
BENCHMARK_MAIN();
