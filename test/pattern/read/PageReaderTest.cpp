// The page reader on pictures made in the test: clean ones decode completely, simulated scans nearly
// so, damage is found where it is, and no window ever decodes to a position other than its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <thread>
#include <tuple>

#include "SameMap.h"
#include "SyntheticPage.h"
#include "pattern/code/PatternCode.h"
#include "pattern/read/PageReader.h"

namespace dotra {
namespace {

using read::Position;
using read::WindowState;
using test::ScanSettings;
using test::SyntheticArea;
using test::SyntheticSheet;

struct Outcome {
    std::size_t decoded = 0, wrong = 0, failing = 0;
    read::PageReading reading;
};

// Reads the picture and checks every decoded window against the sheet's truth.
Outcome read_sheet(const SyntheticSheet& sheet, const read::GreyImage& image, double dpi) {
    Outcome o;
    read::ReadOptions options;
    options.dpi = dpi;
    o.reading = read::read_page(image, options);
    const read::PageReading& r = o.reading;
    for (int row = 0; row < r.rows; ++row)
        for (int col = 0; col < r.cols; ++col) {
            const read::Window& w = r.window(col, row);
            if (w.state == WindowState::failing) ++o.failing;
            if (w.state != WindowState::decoded) continue;
            ++o.decoded;
            const auto [px, py] = r.pixel_of(col, row);
            const auto truth = sheet.truth_at(px, py);
            if (!truth || *truth != (Position{w.x, w.y, w.sx, w.sy})) ++o.wrong;
        }
    return o;
}

std::size_t windows_of(const SyntheticArea& a) {
    return static_cast<std::size_t>(a.width - 5) * (a.height - 5);
}

TEST(WindowDecoder, AgreesWithThePlainReading) {
    const read::WindowDecoder decoder;
    std::mt19937 rng(7);
    for (int trial = 0; trial < 300; ++trial) {
        const int x = std::uniform_int_distribution<int>(0, kPatternMaxCoordinate - 6)(rng);
        const int y = std::uniform_int_distribution<int>(0, kPatternMaxCoordinate - 6)(rng);
        const int sx = trial % 63, sy = (trial * 7) % 63;
        std::string code(36, ' ');
        ASSERT_EQ(generate_pattern(x, y, 6, 6, sx, sy, 6, kDotAlphabet, code.data(), 1), 1);
        std::vector<std::string> rows;
        for (int j = 0; j < 6; ++j) rows.push_back(code.substr(static_cast<std::size_t>(j) * 6, 6));
        const auto fast = decoder.decode_letters(rows);
        ASSERT_TRUE(fast.has_value());
        EXPECT_EQ(*fast, read::decode_position(rows));
        EXPECT_EQ(*fast, (Position{x, y, sx, sy}));
    }
    // Rotations whose differences leave 5..58 decode to nothing.
    const int too_close[6] = {0, 2, 4, 6, 8, 10};
    EXPECT_FALSE(decoder.line_of(too_close).has_value());
}

TEST(PageReader, CleanPicturesDecodeCompletely) {
    for (double dpi : {600.0, 1200.0}) {
        const SyntheticArea area{0, 0, 90, 70, 123456, 654321, 0, 0};
        ScanSettings s;
        s.dpi = dpi;
        const SyntheticSheet sheet(33, 27, 3, {area}, s);
        const Outcome o = read_sheet(sheet, sheet.render(), dpi);
        EXPECT_EQ(o.decoded, windows_of(area)) << dpi;
        EXPECT_EQ(o.wrong, 0u) << dpi;
        EXPECT_EQ(o.failing, 0u) << dpi;
        ASSERT_EQ(o.reading.areas.size(), 1u) << dpi;
        EXPECT_NEAR(o.reading.grid_step_um(), 300, 1) << dpi;
    }
}

TEST(PageReader, SimulatedScansDecodeAndNeverWrongly) {
    struct Case {
        double rotation, scale, blur, noise, gradient;
    };
    const Case cases[] = {
        {3.0, 1.02, 0.8, 6, 0.3},   {-3.0, 0.98, 0.8, 8, 0.25}, {1.3, 1.0, 1.2, 5, 0.25},
        {-0.4, 1.01, 0.6, 10, 0.3}, {2.2, 0.99, 0.9, 7, 0.0},
    };
    int seed = 1;
    for (const Case& c : cases) {
        const SyntheticArea area{0, 0, 110, 110, 5000 + seed * 1000, 9000, 3, 5};
        ScanSettings s;
        s.rotation = c.rotation;
        s.scale = c.scale;
        s.blur = c.blur;
        s.noise = c.noise;
        s.gradient = c.gradient;
        s.seed = static_cast<std::uint32_t>(seed++);
        const SyntheticSheet sheet(41, 41, 4, {area}, s);
        const Outcome o = read_sheet(sheet, sheet.render(), 600);
        SCOPED_TRACE(::testing::Message()
                     << "rotation " << c.rotation << " scale " << c.scale << " blur " << c.blur);
        EXPECT_GE(o.decoded, windows_of(area) * 99 / 100);
        EXPECT_EQ(o.wrong, 0u);
        EXPECT_NEAR(o.reading.rotation, c.rotation, 0.1);
        EXPECT_NEAR(o.reading.grid_step_um(), 300 * c.scale, 1.5);
    }
}

TEST(PageReader, PagesTurnedByAnyAngleRead) {
    // Soft-edged (a scan) and hard-edged (a renderer or a printer without anti-aliasing), between the
    // quarter turns and beyond a half turn.
    const SyntheticArea area{0, 0, 60, 60, 31000, 72000, 0, 0};
    for (const double angle : {30.0, 45.0, 60.0, 135.0, 225.0, -100.0})
        for (const bool hard : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "angle " << angle << (hard ? " hard-edged" : ""));
            ScanSettings s;
            s.rotation = angle;
            s.blur = hard ? 0 : 0.7;
            s.noise = hard ? 0 : 5;
            const SyntheticSheet sheet(31, 31, 6.5, {area}, s);
            read::GreyImage image = sheet.render();
            if (hard)
                for (auto& p : image.pixels) p = p < 140 ? 0 : 255;
            const Outcome o = read_sheet(sheet, image, 600);
            EXPECT_EQ(o.wrong, 0u);
            EXPECT_GE(o.decoded, windows_of(area) * 99 / 100);
            EXPECT_NEAR(std::remainder(o.reading.rotation - angle, 360.0), 0, 0.1);
        }
}

TEST(PageReader, SlantedPhotographsRead) {
    // Keystone: the scale changes across the page, more steeply on this small sheet than over an A4 page
    // with the same narrowing, so no one affine grid fits it.
    const SyntheticArea area{0, 0, 220, 220, 90000, 4000, 0, 0};
    for (const double keystone : {0.01, 0.03}) {
        SCOPED_TRACE(::testing::Message() << "keystone " << keystone);
        ScanSettings s;
        s.keystone = keystone;
        s.rotation = 1;
        s.blur = 0.6;
        s.noise = 4;
        const SyntheticSheet sheet(72, 72, 3, {area}, s);
        const Outcome o = read_sheet(sheet, sheet.render(), 600);
        EXPECT_EQ(o.wrong, 0u);
        EXPECT_GE(o.decoded, windows_of(area) * 99 / 100);
    }
}

// Each dot shrunk to its darkest pixel, black on white, and the given share of them lost: dot loss in
// printing, or a renderer that rounds dots down to single pixels.
read::GreyImage one_pixel_dots(const read::GreyImage& image, double loss, std::uint32_t seed) {
    read::GreyImage out = image;
    std::fill(out.pixels.begin(), out.pixels.end(), 255);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(0, 1);
    for (int y = 1; y + 1 < image.height; ++y)
        for (int x = 1; x + 1 < image.width; ++x) {
            const int v = image.at(x, y);
            bool darkest = v < 128;
            for (int k = 0; k < 9 && darkest; ++k)
                if (k != 4) {
                    const int w = image.at(x + k % 3 - 1, y + k / 3 - 1);
                    darkest = k < 4 ? v < w : v <= w;  // one pixel of two equally dark ones
                }
            if (darkest && u(rng) >= loss) out.pixels[static_cast<std::size_t>(y) * image.width + x] = 0;
        }
    return out;
}

TEST(PageReader, DotsGrownAndShrunkInPrintingRead) {
    // Dot gain up to dots that touch their neighbours; dot loss down to dots of one pixel, some gone.
    struct Case {
        const char* what;
        double radius_mm, blur;
        int hard;      // grey below which a hard-edged picture is black (0: soft edges)
        double loss;   // share of dots lost, the others shrunk to one pixel (negative: as drawn)
        double least;  // share of the windows that must decode
    };
    const Case cases[] = {
        {"gain 2x", 0.057, 0.8, 0, -1, 0.99},        {"gain 3x", 0.07, 0.8, 0, -1, 0.99},
        {"gain 3x hard", 0.07, 0, 140, -1, 0.99},    {"gain 4x", 0.08, 1.0, 0, -1, 0.95},
        {"one pixel", 0.04, 0.5, 0, 0, 0.99},        {"one pixel, 2 % lost", 0.04, 0.5, 0, 0.02, 0.9},
        {"faint and small", 0.02, 0.5, 0, -1, 0.95},
    };
    const SyntheticArea area{0, 0, 80, 80, 70000, 123, 0, 0};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScanSettings s;
        s.radius_mm = c.radius_mm;
        s.blur = c.blur;
        s.rotation = 0.5;
        s.ink = 10;
        const SyntheticSheet sheet(30, 30, 3, {area}, s);
        read::GreyImage image = sheet.render();
        if (c.hard > 0)
            for (auto& p : image.pixels) p = p < c.hard ? 0 : 255;
        if (c.loss >= 0) image = one_pixel_dots(image, c.loss, 5);
        const Outcome o = read_sheet(sheet, image, 600);
        EXPECT_EQ(o.wrong, 0u);
        EXPECT_GE(o.decoded, static_cast<std::size_t>(c.least * windows_of(area)))
            << o.decoded << " of " << windows_of(area);
    }
}

TEST(PageReader, AreasAreToldApart) {
    // A page area and, beside it, a piece of another plane (sections 1, 2).
    const SyntheticArea page{0, 0, 60, 60, 700, 1, 0, 0}, other{70, 10, 40, 40, 109056905, 7001, 1, 2};
    const SyntheticSheet sheet(40, 26, 3, {page, other}, ScanSettings{});
    const Outcome o = read_sheet(sheet, sheet.render(), 600);
    EXPECT_EQ(o.wrong, 0u);
    ASSERT_EQ(o.reading.areas.size(), 2u);
    for (const read::Area& a : o.reading.areas) {
        EXPECT_TRUE(a.decodes);
        EXPECT_EQ(a.failing, 0u);
        const bool first = a.sx == 0;
        EXPECT_EQ(a.decoded, windows_of(first ? page : other));
        EXPECT_EQ(first ? a.sy : a.sy, first ? 0 : 2);
        // Translation from grid cells to pattern positions: the area's top-left cell holds its origin.
        EXPECT_EQ(a.cells.c0 + a.tx, first ? page.x0 : other.x0);
        EXPECT_EQ(a.cells.r0 + a.ty, first ? page.y0 : other.y0);
    }
}

// The failing windows of a damaged sheet, in sheet millimetres.
struct Extent {
    double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
    std::size_t windows = 0;
};

Extent failing_extent(const read::PageReading& r, double dpi) {
    Extent e;
    for (int row = 0; row < r.rows; ++row)
        for (int col = 0; col < r.cols; ++col) {
            if (r.window(col, row).state != WindowState::failing) continue;
            const auto [px, py] = r.pixel_of(col + 2.5, row + 2.5);  // the window's centre
            const double x = px * 25.4 / dpi, y = py * 25.4 / dpi;
            e.x0 = std::min(e.x0, x), e.x1 = std::max(e.x1, x);
            e.y0 = std::min(e.y0, y), e.y1 = std::max(e.y1, y);
            ++e.windows;
        }
    return e;
}

TEST(PageReader, DamageIsFoundWhereItIs) {
    // A black bar and a band where the dots did not print, each across the area (3 .. 36 mm).
    struct Case {
        const char* what;
        double x0, y0, x1, y1;
        std::uint8_t grey;
    };
    for (const Case c : {Case{"black bar", 3, 12, 37, 14, 10}, Case{"missing band", 20, 3, 22.5, 37, 255}}) {
        SCOPED_TRACE(c.what);
        const SyntheticArea area{0, 0, 110, 110, 4000, 4000, 0, 0};
        ScanSettings s;
        s.rotation = 1;
        s.blur = 0.6;
        s.noise = 4;
        SyntheticSheet sheet(41, 41, 4, {area}, s);
        sheet.add_bar(c.x0, c.y0, c.x1, c.y1, c.grey);
        const Outcome o = read_sheet(sheet, sheet.render(), 600);
        EXPECT_EQ(o.wrong, 0u);
        const Extent e = failing_extent(o.reading, 600);
        ASSERT_GT(e.windows, 0u);
        // Windows that fail lie over the damage (a window reaches 1.8 mm), and along all of it.
        const double reach = 2.0;
        EXPECT_GE(e.x0, std::max(4.0, c.x0) - reach);
        EXPECT_LE(e.x1, std::min(37.0, c.x1) + reach);
        EXPECT_GE(e.y0, std::max(4.0, c.y0) - reach);
        EXPECT_LE(e.y1, std::min(37.0, c.y1) + reach);
        const bool across = c.x1 - c.x0 > c.y1 - c.y0;
        EXPECT_GT(across ? e.x1 - e.x0 : e.y1 - e.y0, 28.0);
        // The rest decodes.
        ASSERT_EQ(o.reading.areas.size(), 1u);
        EXPECT_GT(o.reading.areas[0].decoded, windows_of(area) * 8 / 10);
        EXPECT_EQ(o.reading.areas[0].failing_regions.size(), 1u);
    }
}

// A page read on several threads (stages in bands of rows and tiles) reads exactly as on one: the same
// grid, letters, windows and areas, with damage, a frame line and a second area across the bands' edges.
TEST(PageReader, ReadOnThreadsReadsAsOnOne) {
    const SyntheticArea upper{0, 0, 110, 200, 1000, 2000, 0, 0}, lower{0, 204, 110, 190, 5000, 700, 3, 5};
    ScanSettings s;
    s.rotation = 1.5;
    s.blur = 0.6;
    s.noise = 5;
    SyntheticSheet sheet(40, 125, 3, {upper, lower}, s);
    sheet.add_bar(5, 20, 30, 21.5, 10);   // a black bar over the upper area
    sheet.add_bar(10, 70, 12, 110, 255);  // dots that did not print, across the lower one
    sheet.add_bar(3, 90, 37, 90.15, 30);  // a thin line
    const read::GreyImage image = sheet.render();
    read::ReadOptions one;
    const read::PageReading whole = read::read_page(image, one);
    ASSERT_GE(whole.rows, 8 * 48);
    ASSERT_GE(whole.areas.size(), 2u);
    ASSERT_TRUE(std::any_of(whole.windows.begin(), whole.windows.end(),
                            [](const read::Window& w) { return w.state == WindowState::failing; }));
    // Also as the rows arrive from a loader (a few at a time), as a picture is read while it is decoded.
    auto load = [&](read::GreyImage& into, read::RowFeed& feed, int rows) {
        for (int y = 0; y < rows; y += 7) {
            const int to = std::min(rows, y + 7);
            std::copy(image.pixels.begin() + static_cast<std::ptrdiff_t>(y) * image.width,
                      image.pixels.begin() + static_cast<std::ptrdiff_t>(to) * image.width,
                      into.pixels.begin() + static_cast<std::ptrdiff_t>(y) * image.width);
            feed.arrived(to);
            std::this_thread::yield();
        }
        feed.end();
    };
    struct Case {
        unsigned threads;
        bool as_it_loads;
    };
    for (const Case c :
         {Case{2, false}, Case{3, false}, Case{8, false}, Case{15, false}, Case{1, true}, Case{8, true}}) {
        SCOPED_TRACE(::testing::Message()
                     << c.threads << " threads" << (c.as_it_loads ? ", as it loads" : ""));
        read::ReadOptions several;
        several.threads = c.threads;
        read::GreyImage arriving{image.width, image.height,
                                 std::vector<std::uint8_t>(image.pixels.size(), 255)};
        read::RowFeed feed;
        std::thread loader;
        if (c.as_it_loads) {
            several.feed = &feed;
            loader = std::thread(load, std::ref(arriving), std::ref(feed), image.height);
        }
        const read::PageReading r = read::read_page(c.as_it_loads ? arriving : image, several);
        if (loader.joinable()) loader.join();
        ASSERT_EQ(r.dots, whole.dots);
        ASSERT_EQ(r.tiles.size(), whole.tiles.size());
        for (std::size_t t = 0; t < r.tiles.size(); ++t) {
            const read::Lattice &a = r.tiles[t], &b = whole.tiles[t];
            ASSERT_TRUE(a.ox == b.ox && a.oy == b.oy && a.ax == b.ax && a.ay == b.ay && a.bx == b.bx &&
                        a.by == b.by && a.fitted == b.fitted)
                << t;
        }
        ASSERT_EQ(std::tie(r.cols, r.rows, r.i0, r.j0), std::tie(whole.cols, whole.rows, whole.i0, whole.j0));
        EXPECT_EQ(r.pitch, whole.pitch);
        EXPECT_EQ(r.rotation, whole.rotation);
        ASSERT_EQ(r.cells, whole.cells);
        ASSERT_EQ(r.window_area, whole.window_area);
        ASSERT_NO_FATAL_FAILURE(test::expect_same_windows(r.windows, whole.windows));
        ASSERT_NO_FATAL_FAILURE(test::expect_same_areas(r.areas, whole.areas));
    }
    // A picture whose loading stops half-way reads as nothing, on one thread or several.
    for (const unsigned threads : {1u, 8u}) {
        read::GreyImage arriving{image.width, image.height,
                                 std::vector<std::uint8_t>(image.pixels.size(), 255)};
        read::RowFeed feed;
        read::ReadOptions several;
        several.threads = threads;
        several.feed = &feed;
        std::thread loader(load, std::ref(arriving), std::ref(feed), image.height / 2);
        const read::PageReading r = read::read_page(arriving, several);
        loader.join();
        EXPECT_FALSE(r.has_grid());
        EXPECT_TRUE(r.areas.empty());
    }
}

TEST(PageReader, WrongDotscaleShowsInTheGridStep) {
    const SyntheticArea area{0, 0, 90, 90, 100, 100, 0, 0};
    ScanSettings s;
    s.dotscale = 1.15;
    const SyntheticSheet sheet(40, 40, 3, {area}, s);
    const Outcome o = read_sheet(sheet, sheet.render(), 600);
    EXPECT_EQ(o.wrong, 0u);
    EXPECT_NEAR(o.reading.grid_step_um(), 345, 2);
    EXPECT_EQ(o.decoded, windows_of(area));
}

TEST(PageReader, NoPatternNoPositions) {
    // Blank paper; noise; large ink (text, lines); dots in a grid whose letters are random.
    read::GreyImage blank;
    blank.width = 600;
    blank.height = 500;
    blank.pixels.assign(600 * 500, 250);
    read::GreyImage noisy = blank, inked = blank;
    std::mt19937 rng(3);
    std::normal_distribution<double> noise(0, 12);
    for (auto& p : noisy.pixels) p = static_cast<std::uint8_t>(std::clamp(250 + noise(rng), 0.0, 255.0));
    for (int y = 100; y < 400; ++y)
        for (int x = 0; x < 600; ++x)
            if ((x / 40) % 2 == 0 && (y / 30) % 2 == 0)
                inked.pixels[static_cast<std::size_t>(y) * 600 + x] = 10;
    for (const read::GreyImage* image : {&blank, &noisy, &inked}) {
        const read::PageReading r = read::read_page(*image, {600});
        EXPECT_TRUE(r.areas.empty());
    }
    // Random letters on a perfect grid: whatever decodes by chance must not be taken.
    read::GreyImage dots = blank;
    dots.width = dots.height = 1500;
    dots.pixels.assign(1500 * 1500, 250);
    const double step = 600 * 0.3 / 25.4, offset = step / 6;
    std::uniform_int_distribution<int> letter(0, 3);
    for (int j = 2; j < 1500 / step - 2; ++j)
        for (int i = 2; i < 1500 / step - 2; ++i) {
            const int l = letter(rng);
            const double x = i * step + (l == 0 ? offset : l == 2 ? -offset : 0);
            const double y = j * step + (l == 1 ? -offset : l == 3 ? offset : 0);
            for (int yy = static_cast<int>(y) - 1; yy <= static_cast<int>(y) + 1; ++yy)
                for (int xx = static_cast<int>(x) - 1; xx <= static_cast<int>(x) + 1; ++xx)
                    dots.pixels[static_cast<std::size_t>(yy) * 1500 + xx] = 20;
        }
    const read::PageReading r = read::read_page(dots, {600});
    std::size_t decoded = 0;
    for (const read::Window& w : r.windows) decoded += w.state == WindowState::decoded;
    EXPECT_EQ(decoded, 0u);
    EXPECT_GT(r.dots, 30000u);
}

}  // namespace
}  // namespace dotra
