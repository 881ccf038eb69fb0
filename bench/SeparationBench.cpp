// Speed of the bitmap separation: MB/s of decoded image data for each ink rule.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "bench/SeparationSource.h"
#include "mixed/bitmapseparation/BitmapSeparation.h"

namespace {

// Throws the output away and keeps only its length, so storing the result adds nothing to the
// time.
class CountingSink : public dotra::OutputSink {
  public:
    void write_block(const void*, std::size_t size, std::size_t count) override { bytes += size * count; }
    void write_text(std::string_view text) override { bytes += text.size(); }
    bool close() override { return true; }
    std::size_t bytes = 0;
};

// Builds the input body once, before the loop, so that generating it is not timed.
void run_separation(benchmark::State& state, dotra::InkRule rule) {
    const int w = 2000, h = 1000;
    std::string body;
    dotra::bench::synthetic_body(w, h, [&](const std::string& piece) { body += piece; });
    for (auto _ : state) {
        // Reads straight from body, which must stay unchanged while the stream is open. A new
        // stream in each round starts again at the first byte.
        std::FILE* file = fmemopen(body.data(), body.size(), "r");
        CountingSink sink;
        auto result = dotra::separate_bitmaps(file, sink, rule);
        std::fclose(file);
        if (!result.ok) state.SkipWithError(result.error.c_str());
        benchmark::DoNotOptimize(sink.bytes);
    }
    // Counts decoded pixels, 2000 x 1000 x 3 = 6000000 bytes a round, not the longer ASCII85 text.
    // The cast comes first to keep the product in 64 bits: 358 rounds would already overflow 32.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * w * h * 3);
}

void BM_SeparateK2cmy(benchmark::State& state) { run_separation(state, dotra::InkRule::k2cmy); }
void BM_SeparatePdfx1a(benchmark::State& state) { run_separation(state, dotra::InkRule::pdfx1a); }
void BM_SeparateTwocomp(benchmark::State& state) { run_separation(state, dotra::InkRule::twocomp); }

}  // namespace

BENCHMARK(BM_SeparateK2cmy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SeparatePdfx1a)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SeparateTwocomp)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
