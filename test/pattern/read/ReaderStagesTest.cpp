// The page reader's stages one by one, each on input made for it: dots from pictures, the grid from
// dots, letters under a grid, windows from letters, areas from windows, strips from areas.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "SameMap.h"
#include "SyntheticPage.h"
#include "pattern/code/DotcodeStrip.h"
#include "pattern/code/PatternCode.h"
#include "pattern/read/AreaStrips.h"
#include "pattern/read/DotDetector.h"
#include "pattern/read/GridFit.h"
#include "pattern/read/LetterReader.h"
#include "pattern/read/WindowAcceptance.h"

namespace dotra {
namespace {

using read::WindowState;
using test::ScanSettings;
using test::SyntheticArea;
using test::SyntheticSheet;

constexpr double kNominal600 = 600 * 0.3 / 25.4;

// Letters of the code at (x0, y0) in a grid of cols x rows, the code in the rectangle of cells
// (c0, r0) .. (c0 + w - 1, r0 + h - 1) and blanks elsewhere.
read::GridLetters code_letters(int cols, int rows, int c0, int r0, int w, int h, int x0, int y0, int sx = 0,
                               int sy = 0) {
    read::GridLetters l;
    l.cols = cols;
    l.rows = rows;
    l.cells.assign(static_cast<std::size_t>(cols) * rows, ' ');
    std::string code(static_cast<std::size_t>(w) * h, ' ');
    EXPECT_EQ(generate_pattern(x0, y0, w, h, sx, sy, w, kDotAlphabet, code.data(), 1), 1);
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i)
            l.cells[static_cast<std::size_t>(r0 + j) * cols + c0 + i] =
                code[static_cast<std::size_t>(j) * w + i];
    return l;
}

std::size_t count_state(const std::vector<read::Window>& windows, WindowState state) {
    std::size_t n = 0;
    for (const read::Window& w : windows) n += w.state == state;
    return n;
}

TEST(DotDetector, FindsEveryDotAndOnlyDots) {
    const SyntheticArea area{0, 0, 40, 30, 100, 200, 0, 0};
    SyntheticSheet sheet(16, 13, 2, {area}, ScanSettings{});
    sheet.add_bar(2, 11.5, 14, 12.5, 10);  // a line: ink, but no dot
    const read::GreyImage image = sheet.render();
    const read::PageDots dots = read::detect_dots(image, kNominal600);
    EXPECT_EQ(dots.dots.size(), 40u * 30u);
    // Every dot is binned once, in the tile it lies in.
    ASSERT_EQ(dots.starts.size(), dots.tile_count() + 1);
    EXPECT_EQ(dots.starts.back(), dots.dots.size());
    for (std::size_t t = 0; t < dots.tile_count(); ++t) {
        const auto [ids, n] = dots.tile_dots(t);
        for (std::size_t k = 0; k < n; ++k) {
            const read::Dot& d = dots.dots[ids[k]];
            EXPECT_EQ(static_cast<std::size_t>(d.y / dots.tile_size) * dots.tiles_x +
                          static_cast<std::size_t>(d.x / dots.tile_size),
                      t);
        }
    }
    // Blank paper and an empty picture hold none.
    read::GreyImage blank{300, 200, std::vector<std::uint8_t>(300 * 200, 240)};
    EXPECT_TRUE(read::detect_dots(blank, kNominal600).dots.empty());
    EXPECT_TRUE(read::detect_dots(read::GreyImage{}, kNominal600).dots.empty());
}

// Dots found in bands of rows on several threads are the dots of the picture read whole, in the same
// order: dots cut by a band's edge, lines and bars across edges (no dots in either reading), specks and
// a slanted, noisy scan.
TEST(DotDetector, BandsOnThreadsFindTheSameDotsInTheSameOrder) {
    const SyntheticArea area{0, 0, 80, 370, 100, 200, 0, 0};
    ScanSettings s;
    s.rotation = 2;
    s.blur = 0.7;
    s.noise = 6;
    SyntheticSheet sheet(27, 115, 2, {area}, s);
    sheet.add_bar(3, 10, 4, 100, 10);       // a vertical line across every band
    sheet.add_bar(5, 50, 20, 50.2, 10);     // a thin horizontal line
    sheet.add_bar(21, 30, 21.3, 30.3, 10);  // a blot bigger than a dot
    const read::GreyImage image = sheet.render();
    ASSERT_GE(image.height, 8 * 256);
    const read::Thresholds t = read::local_thresholds(image, kNominal600);
    const std::vector<read::Dot> whole = read::find_dots_local(image, t, kNominal600, 1);
    ASSERT_GT(whole.size(), 20000u);
    for (const unsigned threads : {2u, 3u, 8u}) {
        SCOPED_TRACE(threads);
        const std::vector<read::Dot> banded = read::find_dots_local(image, t, kNominal600, threads);
        ASSERT_EQ(banded.size(), whole.size());
        for (std::size_t k = 0; k < whole.size(); ++k) {
            ASSERT_EQ(banded[k].x, whole[k].x) << k;
            ASSERT_EQ(banded[k].y, whole[k].y) << k;
            ASSERT_EQ(banded[k].mass, whole[k].mass) << k;
        }
    }
    // A dot that reaches over the edge of two bands (rows 300 and 301 begin the second of two) in the
    // shape of a V whose left arm starts lower: it is found from its right arm, in the first band, but
    // comes in the picture's order after a dot that starts in row 300 further left.
    read::GreyImage v{64, 600, std::vector<std::uint8_t>(64 * 600, 255)};
    auto ink = [&](int x, int y) { v.pixels[static_cast<std::size_t>(y) * 64 + x] = 0; };
    ink(12, 299), ink(10, 300), ink(12, 300), ink(10, 301), ink(11, 301), ink(12, 301);  // the V
    ink(3, 300), ink(4, 300), ink(3, 301);                                               // the other
    const read::Thresholds vt = read::local_thresholds(v, kNominal600);
    const std::vector<read::Dot> one = read::find_dots_local(v, vt, kNominal600, 1);
    const std::vector<read::Dot> two = read::find_dots_local(v, vt, kNominal600, 2);
    ASSERT_EQ(one.size(), 2u);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_LT(one[0].x, 6);
    for (std::size_t k = 0; k < 2; ++k) EXPECT_EQ(two[k].x, one[k].x) << k;
}

TEST(GridFit, FindsRotationPitchAndIndicesThatAgree) {
    struct Case {
        double rotation, scale;
    };
    for (const Case c : {Case{0, 1}, Case{2.5, 1.02}, Case{-4, 0.97}}) {
        SCOPED_TRACE(c.rotation);
        const SyntheticArea area{0, 0, 100, 80, 5000, 7000, 0, 0};
        ScanSettings s;
        s.rotation = c.rotation;
        s.scale = c.scale;
        const SyntheticSheet sheet(36, 30, 3, {area}, s);
        const read::GreyImage image = sheet.render();
        const read::PageDots dots = read::detect_dots(image, kNominal600);
        const read::PageGrid grid = read::fit_grid(dots, image.width, image.height);
        ASSERT_TRUE(grid.has_grid());
        EXPECT_NEAR(grid.rotation, c.rotation, 0.1);
        EXPECT_NEAR(grid.pitch, kNominal600 * c.scale, 0.05);
        // Neighbouring grid points of the picture are neighbouring cells of the grid, anywhere on it.
        const auto p = sheet.truth_at(image.width * 0.2, image.height * 0.2);
        const auto q = sheet.truth_at(image.width * 0.8, image.height * 0.7);
        ASSERT_TRUE(p && q);
        const auto [c1, r1] = grid.cell_at(image.width * 0.2, image.height * 0.2);
        const auto [c2, r2] = grid.cell_at(image.width * 0.8, image.height * 0.7);
        EXPECT_EQ(c2 - c1, q->x - p->x);
        EXPECT_EQ(r2 - r1, q->y - p->y);
    }
    // No dots, no grid.
    const read::PageDots none =
        read::detect_dots(read::GreyImage{400, 400, std::vector<std::uint8_t>(160000, 250)}, kNominal600);
    EXPECT_FALSE(read::fit_grid(none, 400, 400).has_grid());
}

TEST(LetterReader, ClassifiesDisplacements) {
    struct Case {
        double du, dv;
        char letter;
    };
    const double d = read::kDotOffset;
    for (const Case c :
         {Case{0, 0, '.'}, Case{d, 0, 'r'}, Case{-d, 0, 'l'}, Case{0, -d, 'u'}, Case{0, d, 'd'},
          Case{0.4 * d, 0.4 * d, '.'}, Case{d, 0.5 * d, 'r'}, Case{0.35, 0, '?'}, Case{0.1, -0.2, 'u'}})
        EXPECT_EQ(read::classify(c.du, c.dv), c.letter) << c.du << ", " << c.dv;
}

TEST(LetterReader, GivesEveryGridPointItsLetter) {
    const SyntheticArea area{0, 0, 60, 50, 3000, 4000, 2, 3};
    ScanSettings s;
    s.rotation = 1.5;
    s.blur = 0.6;
    s.noise = 4;
    const SyntheticSheet sheet(24, 21, 2, {area}, s);
    const read::GreyImage image = sheet.render();
    const read::PageDots dots = read::detect_dots(image, kNominal600);
    const read::PageGrid grid = read::fit_grid(dots, image.width, image.height);
    ASSERT_TRUE(grid.has_grid());
    const read::GridLetters letters = read::read_letters(image, dots, grid);
    ASSERT_EQ(letters.cells.size(), grid.cell_count());
    std::size_t checked = 0, wrong = 0;
    for (int r = 0; r < grid.rows; ++r)
        for (int c = 0; c < grid.cols; ++c) {
            const auto [x, y] = grid.pixel_of(c, r);
            const auto truth = sheet.truth_at(x, y);
            if (!truth) continue;
            char expected = ' ';
            generate_pattern(static_cast<int>(truth->x), static_cast<int>(truth->y), 1, 1, truth->sx,
                             truth->sy, 1, kDotAlphabet, &expected, 1);
            ++checked;
            wrong += letters.at(c, r) != expected;
        }
    EXPECT_GT(checked, 2500u);
    EXPECT_LE(wrong, checked / 200);
}

TEST(WindowAcceptance, AcceptsConfirmedWindowsOnly) {
    // A clean area: every window decodes to its own position, and all are accepted.
    const read::GridLetters clean = code_letters(40, 30, 4, 3, 30, 24, 1000, 2000, 5, 6);
    const auto candidates = read::decode_windows(clean);
    const auto windows = read::accept_windows(candidates, clean.cols, clean.rows);
    EXPECT_EQ(count_state(windows, WindowState::decoded), 25u * 19u);
    const read::Window& w = windows[static_cast<std::size_t>(3) * 40 + 4];
    EXPECT_EQ(w.state, WindowState::decoded);
    EXPECT_EQ(w.x, 1000);
    EXPECT_EQ(w.y, 2000);
    EXPECT_EQ(w.sx, 5);
    EXPECT_EQ(w.sy, 6);
    // A patch too small for windows that share no dots is not confirmed by itself.
    const read::GridLetters small = code_letters(20, 20, 2, 2, 9, 9, 500, 600);
    const read::GridLetters* smalls[] = {&small};
    for (const read::GridLetters* l : smalls)
        EXPECT_EQ(count_state(read::accept_windows(read::decode_windows(*l), l->cols, l->rows),
                              WindowState::decoded),
                  0u);
    // Random letters: whatever decodes by chance is not accepted.
    read::GridLetters random = clean;
    std::mt19937 rng(11);
    for (char& c : random.cells) c = "ruld"[rng() % 4];
    EXPECT_EQ(count_state(read::accept_windows(read::decode_windows(random), 40, 30), WindowState::decoded),
              0u);
    // A misread letter: windows that hold it decode to nothing, or to nothing accepted at another position.
    read::GridLetters misread = clean;
    char& letter = misread.cells[static_cast<std::size_t>(15) * 40 + 18];
    letter = letter == 'r' ? 'u' : 'r';
    const auto damaged = read::accept_windows(read::decode_windows(misread), 40, 30);
    for (int r = 0; r + 6 <= 30; ++r)
        for (int c = 0; c + 6 <= 40; ++c) {
            const read::Window& x = damaged[static_cast<std::size_t>(r) * 40 + c];
            if (x.state != WindowState::decoded) continue;
            EXPECT_EQ(x.x, 1000 + c - 4);
            EXPECT_EQ(x.y, 2000 + r - 3);
        }
}

TEST(AreaMap, GroupsAreasAndMarksGapsAndFailures) {
    // Two areas of other positions side by side, and a column of missing dots inside the first.
    read::GridLetters letters = code_letters(70, 30, 2, 2, 30, 26, 100, 100);
    const read::GridLetters other = code_letters(70, 30, 38, 2, 30, 26, 9000, 50, 1, 2);
    for (std::size_t k = 0; k < letters.cells.size(); ++k)
        if (other.cells[k] != ' ') letters.cells[k] = other.cells[k];
    for (int r = 2; r < 28; ++r) letters.cells[static_cast<std::size_t>(r) * 70 + 15] = ' ';
    auto windows = read::accept_windows(read::decode_windows(letters), 70, 30);
    const read::AreaMap map = read::map_areas(letters, windows);
    ASSERT_EQ(map.areas.size(), 2u);
    const read::Area& first = map.areas[0].sx == 0 ? map.areas[0] : map.areas[1];
    const read::Area& second = map.areas[0].sx == 0 ? map.areas[1] : map.areas[0];
    EXPECT_EQ(first.cells.c0 + first.tx, 100);
    EXPECT_EQ(first.cells.r0 + first.ty, 100);
    EXPECT_EQ(second.cells.c0 + second.tx, 9000);
    EXPECT_EQ(second.sy, 2);
    EXPECT_EQ(second.failing, 0u);
    EXPECT_EQ(second.decoded, 25u * 21u);
    // The missing column is a gap; the windows over it fail, in one region, and belong to the area.
    EXPECT_EQ(map.cells[static_cast<std::size_t>(10) * 70 + 15], 'g');
    EXPECT_EQ(first.failing, 6u * 21u);
    ASSERT_EQ(first.failing_regions.size(), 1u);
    EXPECT_EQ(first.failing_regions[0].c0, 10);
    EXPECT_EQ(first.failing_regions[0].c1, 20);
    EXPECT_EQ(map.windows[static_cast<std::size_t>(5) * 70 + 12].state, WindowState::failing);
    // A thin frame line (ink over one grid point) round the middle of an area: the failing places are the
    // line's sides, each a band of the windows that hold it, not one region as big as the frame.
    read::GridLetters framed = code_letters(90, 70, 0, 0, 90, 70, 300, 400);
    for (int i = 10; i <= 80; ++i)
        for (const int k : {10 * 90 + i, 60 * 90 + i})  // top and bottom
            framed.cells[static_cast<std::size_t>(k)] = '#';
    for (int j = 10; j <= 60; ++j)
        for (const int k : {j * 90 + 10, j * 90 + 80})  // left and right
            framed.cells[static_cast<std::size_t>(k)] = '#';
    const read::AreaMap frame =
        read::map_areas(framed, read::accept_windows(read::decode_windows(framed), 90, 70));
    ASSERT_EQ(frame.areas.size(), 1u);
    const auto& sides = frame.areas[0].failing_regions;
    EXPECT_GE(sides.size(), 4u);
    EXPECT_LE(sides.size(), 12u);
    for (const read::CellBox& b : sides) {
        EXPECT_LE(std::min(b.c1 - b.c0, b.r1 - b.r0) + 1, 20)
            << b.c0 << "," << b.r0 << " " << b.c1 << "," << b.r1;
        EXPECT_TRUE(b.c0 >= 5 && b.r0 >= 5 && b.c1 <= 85 && b.r1 <= 65);
        EXPECT_FALSE(b.c0 <= 45 && b.c1 >= 45 && b.r0 <= 35 && b.r1 >= 35) << "the frame's inside fails";
    }
    // The null border round an area (undisplaced dots), read in places as displaced ones: the windows
    // that reach one step onto it neither fail nor widen the area, whose range is that of its code.
    struct Border {
        const char* what;
        int column;  // the border column read as letters
    };
    for (const Border b : {Border{"left", 4}, Border{"right", 45}}) {
        SCOPED_TRACE(b.what);
        read::GridLetters bordered = code_letters(50, 40, 5, 5, 40, 30, 700, 800);
        for (int r = 4; r <= 35; ++r)
            for (const int c : {4, 45}) bordered.cells[static_cast<std::size_t>(r) * 50 + c] = '.';
        for (int c = 4; c <= 45; ++c)
            for (const int r : {4, 35}) bordered.cells[static_cast<std::size_t>(r) * 50 + c] = '.';
        for (int r = 12; r < 20; ++r)
            bordered.cells[static_cast<std::size_t>(r) * 50 + b.column] = "ruld"[r % 4];
        const read::AreaMap m =
            read::map_areas(bordered, read::accept_windows(read::decode_windows(bordered), 50, 40));
        ASSERT_EQ(m.areas.size(), 1u);
        EXPECT_EQ(m.areas[0].cells.c0 + m.areas[0].tx, 700);
        EXPECT_EQ(m.areas[0].cells.c1 + m.areas[0].tx, 739);
        EXPECT_EQ(m.areas[0].cells.r0 + m.areas[0].ty, 800);
        EXPECT_EQ(m.areas[0].cells.r1 + m.areas[0].ty, 829);
        EXPECT_EQ(m.areas[0].failing, 0u);
        EXPECT_EQ(m.areas[0].decoded, 35u * 25u);
    }
    // Code that decodes nowhere is an area of its own that does not decode.
    read::GridLetters random = code_letters(30, 30, 0, 0, 1, 1, 0, 0);
    std::mt19937 rng(2);
    for (int r = 5; r < 25; ++r)
        for (int c = 5; c < 25; ++c) random.cells[static_cast<std::size_t>(r) * 30 + c] = "ruld"[rng() % 4];
    const read::AreaMap unread =
        read::map_areas(random, read::accept_windows(read::decode_windows(random), 30, 30));
    ASSERT_EQ(unread.areas.size(), 1u);
    EXPECT_FALSE(unread.areas[0].decodes);
    EXPECT_EQ(unread.areas[0].failing, 15u * 15u);
}

// Areas mapped on several threads (bands of rows, the column gaps in bands of columns) are those mapped
// on one: the same numbering, letters, windows, counts, boxes and failing regions, with every feature
// across the bands' edges. An area seen again in a later band (the same code further down), a column and
// a row of missing dots, an ink blot, windows that fail at the border, and code that decodes nowhere.
TEST(AreaMap, OnThreadsMapsAsOnOne) {
    constexpr int cols = 130, rows = 420;
    read::GridLetters letters = code_letters(cols, rows, 0, 0, 60, rows, 100, 200);
    auto paste = [&](const read::GridLetters& from) {
        for (std::size_t k = 0; k < letters.cells.size(); ++k)
            if (from.cells[k] != ' ') letters.cells[k] = from.cells[k];
    };
    // The windows over the edge of these two fail and join one or the other: the spread from both,
    // across the edge of two of eight bands, decides.
    paste(code_letters(cols, rows, 64, 0, 40, 157, 5000, 700, 1, 2));  // seen again below
    paste(code_letters(cols, rows, 64, 157, 40, 103, 7000, 900));
    paste(code_letters(cols, rows, 64, 270, 40, 150, 5000, 970, 1, 2));  // the first again
    std::mt19937 rng(7);
    for (int r = 100; r < 220; ++r)  // code that decodes nowhere, apart from the rest
        for (int c = 108; c < cols; ++c)
            letters.cells[static_cast<std::size_t>(r) * cols + c] = "ruld"[rng() % 4];
    auto cell = [&](int c, int r) -> char& { return letters.cells[static_cast<std::size_t>(r) * cols + c]; };
    for (int r = 30; r < 400; ++r) cell(30, r) = ' ';  // a column of missing dots
    for (int c = 3; c < 58; ++c) cell(c, 250) = ' ';   // a row
    for (int r = 88; r < 110; ++r)                     // a blot
        for (int c = 10; c < 24; ++c) cell(c, r) = '#';
    for (int r = 40; r < 380; r += 3) cell(60, r) = "ruld"[r % 4];  // read off the border
    const std::vector<read::Window> windows = read::accept_windows(read::decode_windows(letters), cols, rows);
    const read::AreaMap one = read::map_areas(letters, windows, 1);
    ASSERT_GE(one.areas.size(), 4u);
    EXPECT_TRUE(
        std::any_of(one.areas.begin(), one.areas.end(), [](const read::Area& a) { return !a.decodes; }));
    EXPECT_TRUE(std::any_of(one.areas.begin(), one.areas.end(),
                            [](const read::Area& a) { return a.decodes && a.failing_region_count > 1; }));
    EXPECT_GT(std::count(one.cells.begin(), one.cells.end(), 'g'), 300);
    for (const unsigned threads : {2u, 3u, 8u, 16u}) {
        SCOPED_TRACE(threads);
        const read::AreaMap many = read::map_areas(letters, windows, threads);
        ASSERT_EQ(many.cells, one.cells);
        ASSERT_EQ(many.window_area, one.window_area);
        ASSERT_NO_FATAL_FAILURE(test::expect_same_windows(many.windows, one.windows));
        ASSERT_NO_FATAL_FAILURE(test::expect_same_areas(many.areas, one.areas));
    }
}

TEST(AreaStrips, ReadsStripsAmongTheUndecodedAreas) {
    const std::vector<std::uint8_t> data = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    const auto rows =
        dotcode_strip_rows(dotcode_digits(data, 1, DotcodeEncoding::ecc5), DotcodeEncoding::ecc5, {});
    read::GridLetters letters;
    letters.cols = static_cast<int>(rows[0].size()) + 8;
    letters.rows = static_cast<int>(rows.size()) + 8;
    letters.cells.assign(static_cast<std::size_t>(letters.cols) * letters.rows, ' ');
    for (std::size_t r = 0; r < rows.size(); ++r)
        for (std::size_t c = 0; c < rows[r].size(); ++c)
            letters.cells[(r + 4) * letters.cols + c + 4] = rows[r][c];
    read::AreaMap map = read::map_areas(
        letters, read::accept_windows(read::decode_windows(letters), letters.cols, letters.rows));
    ASSERT_FALSE(map.areas.empty());
    const auto areas = read::read_strips(map.areas, map.cells, map.cols, map.rows);
    ASSERT_EQ(areas.size(), map.areas.size());
    std::size_t strips = 0;
    for (const read::Area& a : areas) {
        if (!a.is_strip()) continue;
        ++strips;
        EXPECT_TRUE(a.strip.ok());
        EXPECT_EQ(a.strip.data, data);
        EXPECT_EQ(a.cells.c0, 4);
        EXPECT_EQ(a.cells.r0, 4);
    }
    EXPECT_EQ(strips, 1u);
    // Areas that decode are never read as strips.
    const read::GridLetters code = code_letters(40, 30, 2, 2, 30, 24, 10, 10);
    const read::AreaMap decoded =
        read::map_areas(code, read::accept_windows(read::decode_windows(code), 40, 30));
    for (const read::Area& a : read::read_strips(decoded.areas, decoded.cells, 40, 30))
        EXPECT_FALSE(a.is_strip());
}

}  // namespace
}  // namespace dotra
