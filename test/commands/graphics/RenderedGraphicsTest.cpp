// What the page graphics print: documents through the engine, rendered by Ghostscript and measured in
// the picture (text positions, Japanese glyphs against a reference, stroke widths, the inks of the
// prologs), and the pattern read back under coloured graphics.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "commands/stroke/PressureTable.h"
#include "lib/Run.h"
#include "pattern/code/Grid.h"
#include "test/commands/pattern/ReadBack.h"
#include "test/support/EngineRun.h"

namespace dotra {
namespace {

namespace fs = std::filesystem;
using test::GreyImage;

constexpr double kPage = 100 * kPointsPerMm;  // square test pages, 283.46 points

// A rectangle of the picture in page points (y upwards).
struct Box {
    double left = 1e9, bottom = 1e9, right = -1e9, top = -1e9;
    bool empty() const { return left > right; }
};

class RenderedGraphics : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!test::have_ghostscript()) GTEST_SKIP() << "Ghostscript (gs) is not installed";
    }

    fs::path engine(const std::string& body, std::vector<std::string> switches = {},
                    const std::string& name = "out") {
        const fs::path xml = dir.path / (name + ".xml"), ps = dir.path / (name + ".ps");
        std::ofstream(xml) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<dotra version=\"1.67\" ppc=\"\">"
                              "<page width=\"100mm\" height=\"100mm\">"
                           << body << "</page></dotra>\n";
        std::vector<std::string> args = {"-i", xml.string(), "-o", ps.string(), "-q"};
        args.insert(args.end(), switches.begin(), switches.end());
        const auto r = test_support::run_dotra(args);
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.err, "");
        return ps;
    }

    GreyImage render(const fs::path& ps, int dpi) {
        const fs::path pgm = dir.path / (ps.stem().string() + ".pgm");
        EXPECT_TRUE(test::run_ghostscript(ps, pgm, dpi, kPage, kPage));
        auto image = test::read_pgm(pgm.string());
        EXPECT_TRUE(image.has_value());
        return image.value_or(GreyImage{});
    }

    // The ink's bounding box in points, within a window of the page (points).
    static Box ink(const GreyImage& image, int dpi, Box window = {0, 0, kPage, kPage}, int threshold = 128) {
        Box found;
        const double px = 72.0 / dpi;
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x) {
                const double cx = (x + 0.5) * px, cy = kPage - (y + 0.5) * px;
                if (cx < window.left || cx > window.right || cy < window.bottom || cy > window.top) continue;
                if (image.at(x, y) >= threshold) continue;
                found.left = std::min(found.left, x * px);
                found.right = std::max(found.right, (x + 1) * px);
                found.top = std::max(found.top, kPage - y * px);
                found.bottom = std::min(found.bottom, kPage - (y + 1) * px);
            }
        return found;
    }

    test::TempDir dir;
};

// Capital H of Helvetica: stands on the baseline, cap height 0.718 of the size, side bearings below
// 0.08 of the size.
TEST_F(RenderedGraphics, LinesStartSizesBelowTheCorner) {
    const int dpi = 288;
    const auto image = render(engine(R"(<text x="50pt" y="200pt" size="20pt" text="HHH\nHHH"/>)"
                                     R"(<text x="200pt" y="100pt" size="20pt" angle="90" text="HHH\nHHH"/>)"),
                              dpi);
    const Box first = ink(image, dpi, {0, 177, 150, 200}), second = ink(image, dpi, {0, 150, 150, 177});
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    EXPECT_NEAR(first.bottom, 180, 0.5);   // line 1 one size below y
    EXPECT_NEAR(second.bottom, 160, 0.5);  // line 2 two sizes below
    EXPECT_NEAR(first.top - first.bottom, 0.718 * 20, 0.6);
    EXPECT_NEAR(first.left, 50 + 0.079 * 20, 0.6);
    // Rotated a quarter turn: the lines run upwards, line n with its baseline n sizes to the right of x,
    // the letters standing to the left of it.
    const Box r1 = ink(image, dpi, {205, 90, 222, 200}), r2 = ink(image, dpi, {222, 90, 245, 200});
    ASSERT_FALSE(r1.empty());
    ASSERT_FALSE(r2.empty());
    EXPECT_NEAR(r1.right, 220, 0.5);
    EXPECT_NEAR(r2.right, 240, 0.5);
    EXPECT_NEAR(r1.right - r1.left, 0.718 * 20, 0.6);
    EXPECT_NEAR(r1.bottom, 100 + 0.079 * 20, 0.6);
    EXPECT_GT(r1.top - r1.bottom, 2.5 * 0.72 * 20);  // three letters upwards
}

// A reference page: the same characters as Unicode through the same CID font (its UTF-16 CMap).
fs::path reference(const fs::path& dir, const std::string& name, const std::string& font,
                   const char* utf16hex) {
    const fs::path ps = dir / (name + ".ps");
    std::ofstream(ps) << "%!PS\n/" << font << " findfont 20 scalefont setfont 20 200 moveto <" << utf16hex
                      << "> show\nshowpage\n";
    return ps;
}

std::size_t differing_pixels(const GreyImage& a, const GreyImage& b) {
    if (a.width != b.width || a.height != b.height) return SIZE_MAX;
    std::size_t n = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i) n += std::abs(a.pixels[i] - b.pixels[i]) > 64;
    return n;
}

std::size_t ink_pixels(const GreyImage& a) {
    std::size_t n = 0;
    for (auto p : a.pixels) n += p < 128;
    return n;
}

TEST_F(RenderedGraphics, JapaneseGlyphsAreTheIntendedOnes) {
    // 日本語のテキスト: kanji, hiragana, katakana.
    const char* text =
        "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE3\x83\x86\xE3\x82\xAD\xE3\x82\xB9\xE3\x83\x88";
    const char* utf16 = "65e5672c8a9e306e30c630ad30b930c8";
    const int dpi = 150;
    struct Case {
        const char* encoding;
        const char* font;       // empty: the encoding's default font
        const char* reference;  // the CID font with its UTF-16 CMap
        bool same;
    } cases[] = {
        {"JIS", "", "Ryumin-Light-UniJIS-UTF16-H", true},
        {"SJIS", "", "GothicBBB-Medium-UniJIS-UTF16-H", true},
        {"JIS", "GothicBBB-Medium-H", "GothicBBB-Medium-UniJIS-UTF16-H", true},
        // The CID font without its CMap does not show these characters.
        {"SJIS", "GothicBBB-Medium-RKSJ", "GothicBBB-Medium-UniJIS-UTF16-H", false},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string name = "jp" + std::to_string(n++);
        const std::string font = *c.font ? std::string(" font=\"") + c.font + "\"" : "";
        const auto ours =
            render(engine(std::string("<text x=\"20pt\" y=\"220pt\" size=\"20pt\" fontencoding=\"") +
                              c.encoding + "\"" + font + " text=\"" + text + "\"/>",
                          {}, name),
                   dpi);
        const auto theirs = render(reference(dir.path, name + "-ref", c.reference, utf16), dpi);
        ASSERT_GT(ink_pixels(theirs), 1000u) << c.reference;
        if (c.same)
            EXPECT_EQ(differing_pixels(ours, theirs), 0u) << c.encoding << " " << c.font;
        else
            EXPECT_GT(differing_pixels(ours, theirs), 500u) << c.encoding << " " << c.font;
    }
}

// Latin text beyond ASCII: the code values of U+00A0..U+00FF are the Latin-1 codes, and the standard
// fonts carry that encoding, so "Grüße, café" shows those glyphs (a reference draws them by name); the
// apostrophe and the grave accent (the US keyboard's ` key) print straight, not as curly quotes.
TEST_F(RenderedGraphics, AccentedLatinLettersAreTheIntendedOnes) {
    const int dpi = 150;
    struct Case {
        const char* text;    // UTF-8, as an attribute value
        const char* glyphs;  // the glyph names it must show
    } cases[] = {
        {"Gr\xC3\xBC\xC3\x9F"
         "e, caf\xC3\xA9",
         "/G /r /udieresis /germandbls /e /comma /space /c /a /f /eacute"},
        {"it's `a`", "/i /t /quotesingle /s /space /grave /a /grave"},
    };
    int n = 0;
    for (const Case& c : cases)
        for (const char* font : {"Helvetica", "Times-Roman", "Courier"}) {
            const std::string name = std::string("latin-") + font + std::to_string(n++);
            const auto ours =
                render(engine(std::string("<text x=\"20pt\" y=\"220pt\" size=\"20pt\" font=\"") + font +
                                  "\" text=\"" + c.text + "\"/>",
                              {}, name),
                       dpi);
            const fs::path ref = dir.path / (name + "-ref.ps");
            std::ofstream(ref) << "%!PS\n/" << font << " findfont 20 scalefont setfont 20 200 moveto\n"
                               << "[" << c.glyphs << "] {glyphshow} forall\nshowpage\n";
            const auto theirs = render(ref, dpi);
            ASSERT_GT(ink_pixels(theirs), 300u) << font;
            EXPECT_EQ(differing_pixels(ours, theirs), 0u) << font << " " << c.text;
        }
}

TEST_F(RenderedGraphics, StrokeWidthFollowsThePressure) {
    const int dpi = 288;
    const double forceconst = 2 * kPointsPerMm;
    for (int force : {127, 100, 80, 50, 20}) {
        const std::string f = std::to_string(force);
        const auto ps =
            engine("<stroke forceconst=\"2mm\" roundend=\"0\" coords=\"20pt 100pt " + f + " 80pt 100pt " + f +
                       " 140pt 100pt " + f + " 200pt 100pt " + f + " 260pt 100pt " + f + "\"/>",
                   {}, "stroke" + f);
        const auto image = render(ps, dpi);
        // The ink across the stroke in the middle column, counting partly covered pixels in part (full
        // black ink is not grey level 0 on the grey device: the darkest pixel gives its level).
        const int column = static_cast<int>(150.0 * dpi / 72);
        int full = 255;
        for (int y = 0; y < image.height; ++y) full = std::min<int>(full, image.at(column, y));
        ASSERT_LT(full, 128) << "force " << force;
        double covered = 0;
        for (int y = 0; y < image.height; ++y) covered += (255.0 - image.at(column, y)) / (255 - full);
        const double expected = 2 * kPressureTable[static_cast<std::size_t>(force)] * forceconst / 65536;
        EXPECT_NEAR(covered * 72 / dpi, expected, 0.15) << "force " << force;
    }
}

// A separation plate written by tiffsep (uncompressed, 8 bits, 0 = full ink), as grey.
std::optional<GreyImage> read_plate(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> d((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto u16 = [&](std::size_t at) { return at + 2 <= d.size() ? unsigned(d[at] | d[at + 1] << 8) : 0u; };
    auto u32 = [&](std::size_t at) { return at + 4 <= d.size() ? u16(at) | u16(at + 2) << 16 : 0u; };
    if (d.size() < 8 || d[0] != 'I' || d[1] != 'I') return std::nullopt;
    const std::size_t ifd = u32(4);
    unsigned width = 0, height = 0, rows_per_strip = 0, bits = 0, compression = 0;
    std::vector<std::size_t> strips;
    for (unsigned i = 0, n = u16(ifd); i < n; ++i) {
        const std::size_t e = ifd + 2 + 12 * i;
        const unsigned tag = u16(e), type = u16(e + 2), count = u32(e + 4);
        const unsigned value = type == 3 ? u16(e + 8) : u32(e + 8);
        if (tag == 256) width = value;
        if (tag == 257) height = value;
        if (tag == 258) bits = value;
        if (tag == 259) compression = value;
        if (tag == 278) rows_per_strip = value;
        if (tag == 273)
            for (unsigned s = 0; s < count; ++s)
                strips.push_back(count == 1 ? value : type == 3 ? u16(value + 2 * s) : u32(value + 4 * s));
    }
    if (bits != 8 || compression != 1 || !width || !height || !rows_per_strip) return std::nullopt;
    GreyImage image;
    image.width = static_cast<int>(width);
    image.height = static_cast<int>(height);
    for (std::size_t s = 0; s < strips.size(); ++s) {
        const std::size_t rows = std::min<std::size_t>(rows_per_strip, height - s * rows_per_strip);
        if (strips[s] + rows * width > d.size()) return std::nullopt;
        image.pixels.insert(image.pixels.end(), d.begin() + static_cast<long>(strips[s]),
                            d.begin() + static_cast<long>(strips[s] + rows * width));
    }
    if (image.pixels.size() != std::size_t{width} * height) return std::nullopt;
    return image;
}

TEST_F(RenderedGraphics, InksOfThePrologs) {
    const std::string body =
        R"(<text x="20pt" y="250pt" size="30pt" text="Black"/>)"
        R"(<setcolor r="1" g="0" b="0"/><box x="20pt" y="20pt" width="100pt" height="60pt" fill="true"/>)"
        R"(<setcolor k="1"/><circle x="200pt" y="60pt" r="15pt" fill="true"/>)"
        R"(<stroke coords="150pt 150pt 127 250pt 160pt 127"/>)";
    struct Plates {
        double c, m, y, k;  // ink in square points
    };
    auto plates = [&](const std::string& prolog) {
        const auto ps = engine(
            body, prolog.empty() ? std::vector<std::string>{} : std::vector<std::string>{"-p" + prolog},
            "plates" + prolog);
        const fs::path tif = dir.path / ("plates" + prolog + ".tif");
        EXPECT_TRUE(test::run_ghostscript(ps, tif, 72, kPage, kPage, 1, "tiffsep", {"-sCompression=none"}));
        Plates p{};
        double* out[] = {&p.c, &p.m, &p.y, &p.k};
        const char* names[] = {"Cyan", "Magenta", "Yellow", "Black"};
        for (int i = 0; i < 4; ++i) {
            const auto plate = read_plate(dir.path / ("plates" + prolog + "(" + names[i] + ").tif"));
            EXPECT_TRUE(plate.has_value()) << names[i];
            if (!plate) continue;
            for (auto v : plate->pixels) *out[i] += (255 - v) / 255.0;
        }
        return p;
    };
    // Default prolog: the black text, circle and stroke on K only; the red box on M and Y.
    const Plates def = plates("");
    const double box = 100 * 60, disc = M_PI * 30 * 30;
    EXPECT_NEAR(def.c, 0, 1);
    EXPECT_NEAR(def.m, box, box * 0.02);
    EXPECT_NEAR(def.y, box, box * 0.02);
    EXPECT_GT(def.k, disc);
    // k2cmy: nothing on the black plate; the black graphics on all three others.
    const Plates k2cmy = plates("k2cmy");
    EXPECT_NEAR(k2cmy.k, 0, 1);
    EXPECT_NEAR(k2cmy.c, def.k, def.k * 0.02);
    EXPECT_NEAR(k2cmy.m, def.k + box, (def.k + box) * 0.02);
}

// Coloured text, shapes and strokes over a pattern area: the pen's camera sees only the black plate,
// where the dots still read back as their code. (RGB and HSV colours darker than full value carry
// black ink: their grey part moves to K, and that hides dots.)
TEST_F(RenderedGraphics, PatternDecodesUnderColouredGraphics) {
    const std::string over =
        R"(<pattern x="10mm" y="10mm" width="200td" height="150td" patx="1000" paty="2000"/>)"
        R"(<setcolor c="1" m="0.4"/><text x="12mm" y="50mm" size="40pt" text="Over\nthe dots"/>)"
        R"(<setcolor r="1" g="0" b="0"/><box x="20mm" y="15mm" width="40mm" height="10mm" fill="true"/>)"
        R"(<setcolor h="120" s="1" v="1"/><circle x="45mm" y="35mm" r="4mm" fill="true"/>)"
        R"(<setcolor c="0.8" m="0.8"/><stroke forceconst="1mm" coords="15mm 30mm 60 30mm 38mm 127 50mm 30mm 90"/>)";
    const fs::path ps = engine(over, {}, "over"), pam = dir.path / "over.pam";
    test::PagePlacement p;
    p.frame.w = p.frame.h = kPage;
    p.geometry = resolve_dot_geometry({});
    p.rows = to_grid_steps(kPage) + 1;
    p.dpi = 600;
    p.device_height = kPage;
    const auto black = test::read_black_plate(ps, pam, p);
    ASSERT_TRUE(black.has_value());
    const auto& grid = *black;
    const test::ExpectedCode area{p.rows - 151 - 33, 33, 201, 151, 1000, 2000};
    EXPECT_EQ(test::code_mismatches(grid, p, area), 0u);
    EXPECT_EQ(test::pen_position(grid, p, area.row + 60, area.col + 40),
              (test::Position{1000 + 40, 2000 + 60, 0, 0}));
    // The graphics are there: the grey picture carries far more ink than the dots alone.
    const auto grey = render(ps, 150);
    EXPECT_GT(ink_pixels(grey), 20000u);
}

// The black-and-white mode: the first pass renders the layout, the second writes the dots from it;
// strokes are written in the second pass too, so they print.
TEST_F(RenderedGraphics, BlackAndWhitePagesKeepTheirStrokes) {
    const fs::path ps = engine(R"(<pattern x="10mm" y="10mm" width="80td" height="40td"/>)"
                               R"(<stroke forceconst="2mm" coords="20mm 70mm 127 80mm 70mm 127"/>)"
                               R"(<text x="20mm" y="90mm" size="20pt" text="layout"/>)",
                               {"-pbw"}, "bw");
    std::ifstream in(ps);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("% pen stroke\n"), std::string::npos);
    const int dpi = 150;
    const auto image = render(ps, dpi);
    // The page carries dots everywhere, solid black: at this resolution one darkens a pixel by about
    // half, the stroke fills its pixels.
    const Box stroke = ink(image, dpi, {40, 180, 240, 215}, 48);
    ASSERT_FALSE(stroke.empty());
    EXPECT_NEAR(stroke.left, 20 * kPointsPerMm - 5.669, 1);
    EXPECT_NEAR(stroke.right, 80 * kPointsPerMm + 5.669, 1);
    EXPECT_NEAR(stroke.top - stroke.bottom, 2 * 5.669, 1);
}

// The bundled example: every command of the page graphics over and below a drawing area of page
// 0.0.1.0 (X from 1400), runs without a message, and a pen reads the pattern under its coloured
// graphics.
TEST_F(RenderedGraphics, GraphicsExampleKeepsItsPatternReadable) {
    const fs::path ps = dir.path / "example.ps", pam = dir.path / "example.pam";
    const auto r = test_support::run_dotra(
        {"-i", test_support::source_home() + "/examples/graphics.xml", "-o", ps.string(), "-q"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const test::PagePlacement p = test::a4_placement();
    const auto black = test::read_black_plate(ps, pam, p);
    ASSERT_TRUE(black.has_value());
    const auto& grid = *black;
    // The drawing area's top 480 rows, its edges left out (the sheet cuts what points outwards).
    EXPECT_EQ(test::code_mismatches(grid, p, {1, 1, 699, 480, 1401, 2, 0, 0, false}), 0u);
    // Under the orange box, the magenta circle and the blue strokes.
    for (auto [row, col] : {std::pair{300, 70}, std::pair{140, 150}, std::pair{420, 450}})
        EXPECT_EQ(test::pen_position(grid, p, row, col), (test::Position{1400 + col, 1 + row, 0, 0}))
            << row << "," << col;
}

}  // namespace
}  // namespace dotra
