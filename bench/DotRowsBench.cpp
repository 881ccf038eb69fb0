// Speed of writing a page's dots: the rows of a full-pattern page through each dot font, into a sink
// that only counts the bytes (the kernel's copy of the text is left out).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <optional>
#include <string>

#include "commands/pattern/DotRows.h"
#include "commands/pattern/PageDotBuffer.h"

namespace {

class CountingSink : public dotra::OutputSink {
  public:
    void write_block(const void*, std::size_t size, std::size_t count) override { bytes += size * count; }
    void write_text(std::string_view text) override {
        bytes += text.size();
        benchmark::DoNotOptimize(text.data());
    }
    bool close() override { return true; }
    std::size_t bytes = 0;
};

// An A4 page (or a larger one) covered by one pattern area, with its null-pattern border.
dotra::PageDotBuffer full_page(double width_mm, double height_mm) {
    const double points = 72 / 25.4;
    dotra::PageDotBuffer buffer = dotra::PageDotBuffer::for_page(width_mm * points, height_mm * points, 0);
    dotra::PatternArea area;
    area.width = buffer.cols - 1;
    area.height = buffer.rows - 1;
    dotra::place_area(buffer, area, {}, true);
    return buffer;
}

void report(benchmark::State& state, const dotra::PageDotBuffer& buffer, std::size_t bytes) {
    const double cells = static_cast<double>(buffer.cols) * buffer.rows;
    state.counters["cells/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * cells, benchmark::Counter::kIsRate);
    state.counters["bytes/page"] = static_cast<double>(bytes) / static_cast<double>(state.iterations());
}

void BM_OneDotRows(benchmark::State& state) {
    const dotra::PageDotBuffer buffer = full_page(210, 297);
    CountingSink sink;
    std::string scratch;
    for (auto _ : state) dotra::write_one_dot_rows(sink, buffer, scratch);
    report(state, buffer, sink.bytes);
}

void BM_MultiDotRows(benchmark::State& state) {
    const dotra::PageDotBuffer buffer = full_page(210, 297);
    CountingSink sink;
    std::string scratch;
    for (auto _ : state) dotra::write_multi_dot_rows(sink, buffer, state.range(0) == 3, scratch);
    report(state, buffer, sink.bytes);
}

// Renderer 5 against a grey layout image of the page's size (half dark, half light).
void BM_BigSmallRows(benchmark::State& state) {
    const dotra::PageDotBuffer buffer = full_page(210, 297);
    const std::string path = "dotrows_bench_layout.pgm";
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fprintf(f, "P5\n# layout\n%d %d\n255\n", buffer.cols, buffer.rows);
        for (int j = 0; j < buffer.rows; ++j)
            for (int k = 0; k < buffer.cols; ++k) std::fputc(k < buffer.cols / 2 ? 40 : 250, f);
        std::fclose(f);
    }
    CountingSink sink;
    std::string scratch;
    for (auto _ : state) {
        std::optional<dotra::PageImage> image = dotra::PageImage::open(path);
        if (!image) {
            state.SkipWithError("layout image");
            break;
        }
        dotra::write_big_small_rows(sink, buffer, *image, scratch);
    }
    std::remove(path.c_str());
    report(state, buffer, sink.bytes);
}

}  // namespace

BENCHMARK(BM_OneDotRows);
BENCHMARK(BM_MultiDotRows)->Arg(2)->Arg(3);
BENCHMARK(BM_BigSmallRows);
BENCHMARK_MAIN();
