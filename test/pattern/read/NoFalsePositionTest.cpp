// Property: whatever the page, placement, rendering or scan, every position the reader reports is the
// one printed there. Random sheets of one to three areas of random positions and sections, turned by
// any angle, scaled, photographed at a slant, blurred, noisy, unevenly lit, drawn hard-edged (as a
// printer or a renderer without anti-aliasing does), sprinkled with specks, with dots lost, crossed by
// bars; every decoded window is checked against the sheet.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <thread>

#include "SyntheticPage.h"
#include "pattern/code/PatternCode.h"
#include "pattern/read/PageReader.h"

namespace dotra {
namespace {

using read::WindowState;
using test::ScanSettings;
using test::SyntheticArea;
using test::SyntheticSheet;

struct Tally {
    std::size_t cases = 0, decoded = 0, wrong = 0, pages_read = 0;
};

void hard_edges(read::GreyImage& image) {
    for (auto& p : image.pixels) p = p < 140 ? 0 : 255;
}

void specks(read::GreyImage& image, double share, std::mt19937& rng) {
    std::uniform_real_distribution<double> u(0, 1);
    for (auto& p : image.pixels) {
        const double x = u(rng);
        if (x < share / 2)
            p = 0;
        else if (x < share)
            p = 255;
    }
}

// Small squares of paper over the picture (dots lost in printing, which the reader fills in from their
// rows and columns).
void holes(read::GreyImage& image, double share, std::mt19937& rng) {
    std::uniform_real_distribution<double> u(0, 1);
    for (int y = 0; y + 4 < image.height; ++y)
        for (int x = 0; x + 4 < image.width; ++x)
            if (u(rng) < share)
                for (int k = 0; k < 16; ++k)
                    image.pixels[static_cast<std::size_t>(y + k / 4) * image.width + x + k % 4] = 250;
}

// One random sheet, made from its trial number, read and checked.
void read_random_sheet(int trial, Tally& t) {
    std::mt19937 rng(20261218u + static_cast<std::uint32_t>(trial) * 7919u);
    auto uniform = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); };
    auto pick = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(rng); };
    {
        ScanSettings s;
        s.dpi = trial % 5 == 0 ? 400 : 600;
        const int turn = pick(0, 5);  // a third of the sheets lie at any angle, the rest near a quarter turn
        s.rotation = turn < 2 ? uniform(-180, 180) : 90.0 * pick(0, 3) + uniform(-3, 3);
        s.scale = uniform(0.97, 1.03);
        s.dotscale = trial % 7 == 0 ? 0.9877777 : 1.0;
        s.radius_mm = uniform(0.025, 0.05);
        s.blur = pick(0, 2) == 0 ? 0 : uniform(0, 1.2);
        s.noise = uniform(0, 10);
        s.gradient = uniform(0, 0.3);
        s.keystone = pick(0, 3) == 0 ? uniform(0, 0.03) : 0;
        s.ink = static_cast<std::uint8_t>(pick(0, 60));
        s.seed = static_cast<std::uint32_t>(trial + 1);
        // Areas side by side: each its own position, some of another plane.
        std::vector<SyntheticArea> areas;
        const int count = pick(1, 3);
        int col = 0;
        for (int a = 0; a < count; ++a) {
            SyntheticArea area;
            area.col = col;
            area.row = pick(0, 6);
            area.width = pick(8, 28);
            area.height = pick(8, 28);
            area.x0 = pick(0, kPatternMaxCoordinate - 100);
            area.y0 = pick(0, kPatternMaxCoordinate - 100);
            area.sx = pick(0, 3) == 0 ? pick(0, 62) : 0;
            area.sy = pick(0, 3) == 0 ? pick(0, 62) : 0;
            col += area.width + pick(0, 3);  // sometimes touching
            areas.push_back(area);
        }
        const double side = 2 * 2.5 + std::max(col, 34) * 0.3;
        SyntheticSheet sheet(side, side, 2.5, areas, s);
        if (pick(0, 3) == 0) {
            const double y = uniform(3, side - 3);
            sheet.add_bar(2, y, side - 2, y + uniform(0.1, 1.5), 10);
        }
        read::GreyImage image = sheet.render();
        const int post = pick(0, 5);
        if (post == 0) hard_edges(image);
        if (post == 1) specks(image, uniform(0, 0.01), rng);
        if (post == 2) holes(image, uniform(0, 0.0006), rng);
        const read::PageReading r = read::read_page(image, {s.dpi});
        ++t.cases;
        std::size_t decoded = 0;
        for (int row = 0; row < r.rows; ++row)
            for (int c = 0; c < r.cols; ++c) {
                const read::Window& w = r.window(c, row);
                if (w.state != WindowState::decoded) continue;
                ++decoded;
                const auto [px, py] = r.pixel_of(c, row);
                const auto truth = sheet.truth_at(px, py);
                if (!truth || *truth != (read::Position{w.x, w.y, w.sx, w.sy})) {
                    ++t.wrong;
                    ADD_FAILURE() << "trial " << trial << ": window at cell " << c << ", " << row
                                  << " reads (" << w.x << ", " << w.y << ") sections " << int(w.sx) << ", "
                                  << int(w.sy);
                }
            }
        t.decoded += decoded;
        t.pages_read += decoded > 0;
    }
}

TEST(NoFalsePosition, RandomSheetsReportOnlyPrintedPositions) {
    // The sheets in shards, one per core.
    constexpr int kSheets = 1000;
    const int shards = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
    std::vector<Tally> tallies(static_cast<std::size_t>(shards));
    std::vector<std::thread> threads;
    for (int shard = 0; shard < shards; ++shard)
        threads.emplace_back([&, shard] {
            for (int trial = shard; trial < kSheets; trial += shards)
                read_random_sheet(trial, tallies[static_cast<std::size_t>(shard)]);
        });
    for (std::thread& thread : threads) thread.join();
    Tally t;
    for (const Tally& s : tallies) {
        t.cases += s.cases, t.decoded += s.decoded, t.wrong += s.wrong, t.pages_read += s.pages_read;
    }
    EXPECT_EQ(t.wrong, 0u);
    EXPECT_EQ(t.cases, 1000u);
    // Not vacuous: most sheets are read (not all: some are too small, too damaged or cut by the edge).
    EXPECT_GT(t.pages_read, t.cases / 2);
    std::printf("%zu sheets, %zu read, %zu windows decoded, %zu wrong\n", t.cases, t.pages_read, t.decoded,
                t.wrong);
}

}  // namespace
}  // namespace dotra
