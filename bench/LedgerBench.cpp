// Lookups of pen positions in an SQLite ledger, as an application receiving a pen stream makes them:
// one Ledger, positions spread over printed pages with drawing areas and pidgets, the index in memory.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>

#include "ledger/Ledger.h"

namespace {

using dotra::RecordedArea;
using dotra::RecordedPage;

// Equals 8388608. A row of 11000 pages, each 700 wide, takes 7700000 and so stays within one
// segment.
constexpr std::int64_t kSegment = std::int64_t{1} << 23;

// A ledger with `pages` printed A4-sized pages of segment 1, each with a drawing area and six pidgets.
struct BenchLedger {
    std::string dir;
    std::unique_ptr<dotra::ledger::Ledger> ledger;

    // Collects the pages in memory and records them in one call, then refreshes the ledger, so
    // that none of this falls into the timed lookups.
    explicit BenchLedger(int pages) {
        // Has to be a mutable string, since mkdtemp replaces the X's in its buffer.
        std::string pattern = std::filesystem::temp_directory_path() / "dotra-ledger-bench-XXXXXX";
        dir = ::mkdtemp(pattern.data());
        ledger = dotra::ledger::Ledger::open(dir + "/ledger.sqlite");
        std::vector<RecordedPage> printed;
        for (int i = 0; i < pages; ++i) {
            // Pages tile the plane without gaps, 11000 to a row: i = 11001 starts at x = kSegment
            // + 700, y = 990. BM_LookupPosition repeats this formula, so change both together.
            const std::int64_t x = kSegment + (i % 11000) * 700, y = (i / 11000) * 990;
            RecordedPage page{.title = "Bench",
                              .file = "bench.ps",
                              .address = "",
                              .number = i + 1,
                              .width_mm = 210,
                              .height_mm = 297,
                              .placed = true,
                              .x = x,
                              .y = y,
                              .width = 700,
                              .height = 990};
            // Two successive pages share the third number and differ in the last: i = 11003 gives
            // 1.1.1.1.
            page.address = "1." + std::to_string(i / 11000) + "." + std::to_string((i % 11000) / 2) + "." +
                           std::to_string(i % 2);
            page.areas.push_back(RecordedArea{"drawingarea", "notes", x, y + 1, 701, 721, 0, 0});
            // Six pidgets side by side, 114 apart and 90 wide. The last spans x + 590 to x + 680,
            // still on the page.
            for (int p = 0; p < 6; ++p)
                page.areas.push_back(RecordedArea{"pidget", "toolbar/" + std::to_string(p), x + 20 + 114 * p,
                                                  y + 800, 90, 50, 6, 250});
            printed.push_back(std::move(page));
        }
        ledger->record_pages(printed);
        ledger->refresh();
    }
    ~BenchLedger() {
        // The ledger must be gone before its directory is deleted, as it has the database there
        // open. The error_code overload reports a failed removal without throwing, which a
        // destructor must not do.
        ledger.reset();
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
};

void BM_LookupPosition(benchmark::State& state) {
    BenchLedger bench(static_cast<int>(state.range(0)));
    // A fixed seed gives the same points in every run, so that timings can be compared.
    std::mt19937_64 random(7);
    std::uniform_int_distribution<int> page(0, static_cast<int>(state.range(0)) - 1);
    std::uniform_int_distribution<int> dx(0, 699), dy(0, 989);
    std::vector<std::pair<std::int64_t, std::int64_t>> points(4096);
    for (auto& p : points) {
        const int i = page(random);
        // The offsets stay below the page size of 700 x 990, so each point falls on a recorded
        // page.
        p = {kSegment + (i % 11000) * 700 + dx(random), (i / 11000) * 990 + dy(random)};
    }
    std::size_t n = 0, found = 0;
    for (auto _ : state) {
        // The mask wraps the index as a modulo would, which works because 4096 is a power of two.
        // Change the size and the mask together.
        const auto& p = points[n++ & 4095];
        const auto hits = bench.ledger->lookup(p.first, p.second);
        found += hits.size();
        benchmark::DoNotOptimize(hits);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(n));
    state.counters["hits"] = static_cast<double>(found) / static_cast<double>(n);
}
// Both sizes are below 11000, so all pages lie in the first row, with y from 0 to 989.
BENCHMARK(BM_LookupPosition)->Arg(100)->Arg(10000)->Unit(benchmark::kNanosecond);

}  // namespace

BENCHMARK_MAIN();
