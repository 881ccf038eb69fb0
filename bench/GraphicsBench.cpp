// Speed of the page graphics: a pen stroke of 200 samples (payload parsing, outline), a text line.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "commands/graphics/TextBlock.h"
#include "commands/graphics/Utf8.h"
#include "commands/stroke/StrokeOutline.h"

namespace {

// Points 0.57 apart in x along a sine of height 14 around y = 400. The force runs through 30 to
// 126 in steps of 7 modulo 97, so neighbouring samples differ in force as well as in place.
std::vector<dotra::StrokeSample> wave(int n) {
    std::vector<dotra::StrokeSample> samples;
    for (int k = 0; k < n; ++k)
        samples.push_back({30 + k * 0.57, 400 + 14 * std::sin(k / 10.0), 30.0 + (k * 7) % 97});
    return samples;
}

void BM_StrokeOutline200(benchmark::State& state) {
    const auto samples = wave(200);
    for (auto _ : state) benchmark::DoNotOptimize(dotra::stroke_postscript(samples, {}));
    state.counters["samples/s"] = benchmark::Counter(state.iterations() * 200.0, benchmark::Counter::kIsRate);
}

void BM_StrokePayload200(benchmark::State& state) {
    std::string payload;
    for (const auto& s : wave(200)) {
        char group[64];
        // The blank goes between groups only, so the payload has no leading one. The first sample,
        // (30, 400) with force 30, becomes "10.60mm 141.34mm 30".
        std::snprintf(group, sizeof group, "%s%.2fmm %.2fmm %d", payload.empty() ? "" : " ", s.x / 2.83,
                      s.y / 2.83, static_cast<int>(s.force));
        payload += group;
    }
    // The second argument is 72 / 25.4, the points in a millimetre.
    for (auto _ : state) benchmark::DoNotOptimize(dotra::parse_stroke_payload(payload, 2.834645669291339));
    state.counters["samples/s"] = benchmark::Counter(state.iterations() * 200.0, benchmark::Counter::kIsRate);
}

void BM_TextLine(benchmark::State& state) {
    const char* text = "Line 123 of the speed page, with some words";
    for (auto _ : state) {
        // Made anew in each round because the resize below shrinks it. The 43 characters of the
        // text fit well within 64 units.
        std::vector<std::uint16_t> units(64);
        const int n = dotra::utf8_decode(text, units);
        // The count from utf8_decode includes a closing unit, which must not be drawn: 44 becomes
        // 43.
        units.resize(static_cast<std::size_t>(n - 1));
        benchmark::DoNotOptimize(dotra::text_block_postscript({10, 20, 0, 6}, "Helvetica", units,
                                                              dotra::TextEncoding::Unicode, nullptr));
    }
}

}  // namespace

BENCHMARK(BM_StrokeOutline200);
BENCHMARK(BM_StrokePayload200);
BENCHMARK(BM_TextLine);
BENCHMARK_MAIN();
