// Speed of dotcode strips: encoding a message (checksum, digits, Reed-Solomon parity, strip layout) and
// reading it back as a pen does.
#include <benchmark/benchmark.h>

#include <vector>

#include "pattern/code/DotcodeStrip.h"
#include "pattern/read/DotcodeDecoder.h"

namespace {

using dotra::DotcodeEncoding;

std::vector<std::uint8_t> message(std::size_t n) {
    std::vector<std::uint8_t> data(n);
    for (std::size_t i = 0; i < n; ++i) data[i] = static_cast<std::uint8_t>(i * 37 + 11);
    return data;
}

// Digits with parity: the part of the encoder whose cost grows with the level.
void BM_Digits100Ecc15(benchmark::State& state) {
    const auto data = message(100);
    for (auto _ : state) benchmark::DoNotOptimize(dotra::dotcode_digits(data, 1, DotcodeEncoding::ecc15));
}

// The whole strip into a page buffer, as the dotcode element does.
void BM_Strip100Ecc15(benchmark::State& state) {
    const auto data = message(100);
    std::vector<char> page(701 * 991, ' ');
    for (auto _ : state) {
        const auto digits = dotra::dotcode_digits(data, 1, DotcodeEncoding::ecc15);
        dotra::write_dotcode_strip(digits, DotcodeEncoding::ecc15, {}, page, 701, 100, 100);
        benchmark::DoNotOptimize(page.data());
        benchmark::ClobberMemory();
    }
}

void BM_Read100Ecc15(benchmark::State& state) {
    const auto data = message(100);
    const auto digits = dotra::dotcode_digits(data, 1, DotcodeEncoding::ecc15);
    auto rows = dotra::dotcode_strip_rows(digits, DotcodeEncoding::ecc15, {});
    for (std::size_t k = 20; k < 50; ++k)
        for (auto& row : rows) row[k] = ' ';  // 15 symbols unread
    for (auto _ : state) benchmark::DoNotOptimize(dotra::read_dotcode(rows));
}

}  // namespace

BENCHMARK(BM_Digits100Ecc15)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Strip100Ecc15)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Read100Ecc15)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
