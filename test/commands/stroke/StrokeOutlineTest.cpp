#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>

#include "commands/stroke/PressureTable.h"
#include "commands/stroke/StrokeOutline.h"

namespace dotra {
namespace {

constexpr double kForceConst = 72 * 0.3 / 25.4;

// Lengths as the engine reads them with millimetres as the default unit (the unit words used here).
double read_mm(std::string_view text) {
    double number = 0;
    char word[20] = "";
    std::sscanf(std::string(text).c_str(), "%lf%19s", &number, word);
    std::string w(word);
    if (w == "pt") return number;
    if (w == "in") return number * 72;
    return number * 2.834645669291339;
}

TEST(PressureTable, FollowsTheCubeHeldAtOneThirtySecond) {
    for (int i = 0; i < 128; ++i) {
        const double cube = 65536 * std::pow(i / 127.0, 3);
        const double expected = i == 127 ? 65535 : std::max(2048.0, cube);
        EXPECT_NEAR(kPressureTable[static_cast<std::size_t>(i)], expected, 2.0) << i;
        if (i > 0) {
            EXPECT_GE(kPressureTable[static_cast<std::size_t>(i)],
                      kPressureTable[static_cast<std::size_t>(i - 1)]);
        }
    }
    EXPECT_EQ(kPressureTable[40], 2048);
    EXPECT_EQ(kPressureTable[41], 2205);
}

TEST(PressureTable, ForcesOutsideTheRangeStayInsideTheTable) {
    EXPECT_EQ(pressure_index(0), 0);
    EXPECT_EQ(pressure_index(80.9), 80);
    EXPECT_EQ(pressure_index(-0.5), 0);
    EXPECT_EQ(pressure_index(-3), 0);
    EXPECT_EQ(pressure_index(127.5), 127);
    EXPECT_EQ(pressure_index(1e300), 127);
    EXPECT_EQ(pressure_index(INFINITY), 127);
    EXPECT_EQ(pressure_index(-INFINITY), 0);
    EXPECT_EQ(pressure_index(NAN), 0);
}

TEST(StrokeOutline, OneSampleIsTwoDiscs) {
    const StrokeSample s[] = {{10, 20, 127}};
    EXPECT_EQ(stroke_postscript(s, {}),
              "% pen stroke\ngsave\nnp\nclosepath\nfill\n"
              "np 10.000 20.000 mt 10.000 20.000 0.850 0 360 acf\n"
              "np 10.000 20.000 mt 10.000 20.000 0.850 0 360 acf\n"
              "grestore\n");
}

TEST(StrokeOutline, TwoSamplesAreAQuadrilateral) {
    const StrokeSample s[] = {{0, 0, 127}, {10, 0, 127}};
    StrokeWidth w;
    w.roundend = false;
    EXPECT_EQ(stroke_postscript(s, w),
              "% pen stroke\ngsave\nnp\n0.000 0.850 mt\n10.000 0.850 l\n10.000 -0.85038 l\n0.000 -0.850 l\n"
              "closepath\nfill\ngrestore\n");
}

TEST(StrokeOutline, SmoothSidesVisitEveryOffsetPoint) {
    // A straight horizontal stroke: every segment ends on the next offset point, left forward, right back.
    const StrokeSample s[] = {{0, 0, 127}, {10, 0, 127}, {20, 0, 127}, {30, 0, 127}, {40, 0, 127}};
    const std::string out = stroke_postscript(s, {});
    const std::string expected =
        "% pen stroke\ngsave\nnp\n0.000 0.850 mt\n"
        "3.333 0.850 6.667 0.850 10.000 0.850 ct\n"
        "13.333 0.850 16.667 0.850 20.000 0.850 ct\n"
        "23.333 0.850 26.667 0.850 30.000 0.850 ct\n"
        "33.333 0.850 36.667 0.850 40.000 0.850 ct\n"
        "40.000 -0.850 l\n"
        "36.667 -0.850 33.333 -0.850 30.000 -0.850 ct\n"
        "26.667 -0.850 23.333 -0.850 20.000 -0.850 ct\n"
        "16.667 -0.850 13.333 -0.850 10.000 -0.850 ct\n"
        "6.667 -0.850 3.333 -0.850 0.000 -0.850 ct\n"
        "closepath\nfill\n"
        "np 0.000 0.000 mt 0.000 0.000 0.850 0 360 acf\n"
        "np 40.000 0.000 mt 40.000 0.000 0.850 0 360 acf\n"
        "grestore\n";
    EXPECT_EQ(out, expected);
    const StrokeSample three[] = {{0, 0, 127}, {10, 0, 127}, {20, 0, 127}};
    const std::string short_one = stroke_postscript(three, {});
    std::size_t segments = 0;
    for (std::size_t at = 0; (at = short_one.find(" ct\n", at)) != std::string::npos; ++at) ++segments;
    EXPECT_EQ(segments, 4u);
}

TEST(StrokeOutline, HalfWidth) {
    StrokeWidth w;
    EXPECT_DOUBLE_EQ(half_width(0, w), kForceConst / 32);
    EXPECT_DOUBLE_EQ(half_width(40.9, w), kForceConst / 32);
    EXPECT_DOUBLE_EQ(half_width(127, w), kForceConst * 65535 / 65536);
    EXPECT_DOUBLE_EQ(half_width(500, w), kForceConst * 65535 / 65536);
    w.useforce = false;
    EXPECT_DOUBLE_EQ(half_width(0, w), kForceConst);
}

TEST(StrokeOutline, RepeatedSampleHasZeroDirection) {
    const StrokeSample s[] = {{5, 5, 127}, {5, 5, 127}};
    std::vector<Point> side;
    outline_side(s, +1, {}, side);
    EXPECT_DOUBLE_EQ(side[0].x, 5);
    EXPECT_DOUBLE_EQ(side[0].y, 5);
    const std::string out = stroke_postscript(s, {});
    EXPECT_NE(out.find("np 5.000 5.000 mt 5.000 5.000 0.010 0 360 acf\n"), std::string::npos) << out;
}

TEST(StrokeOutline, UnitVector) {
    double dx = 3, dy = 4;
    EXPECT_DOUBLE_EQ(unit_vector(dx, dy), 5);
    EXPECT_DOUBLE_EQ(dx, 0.6);
    double zx = 0, zy = 0;
    EXPECT_DOUBLE_EQ(unit_vector(zx, zy), 0.01);
    EXPECT_EQ(zx, 0);
}

TEST(StrokePayload, Groups) {
    auto samples = parse_stroke_payload("10 20 80 1pt 2pt 3.5", read_mm);
    ASSERT_TRUE(samples);
    ASSERT_EQ(samples->size(), 2u);
    EXPECT_DOUBLE_EQ((*samples)[0].x, 10 * 2.834645669291339);
    EXPECT_DOUBLE_EQ((*samples)[0].y, 20 * 2.834645669291339);
    EXPECT_DOUBLE_EQ((*samples)[0].force, 80);
    EXPECT_DOUBLE_EQ((*samples)[1].x, 1);
    EXPECT_DOUBLE_EQ((*samples)[1].y, 2);
    EXPECT_DOUBLE_EQ((*samples)[1].force, 3.5);
    auto mm = parse_stroke_payload("10mm 20mm 80", read_mm);
    ASSERT_TRUE(mm);
    EXPECT_DOUBLE_EQ((*mm)[0].x, 10 * 2.834645669291339);
    // The number after a number is not a unit word; a unit word after a space belongs to the number.
    auto spaced = parse_stroke_payload("1 in 5", read_mm);
    ASSERT_TRUE(spaced);
    EXPECT_DOUBLE_EQ((*spaced)[0].x, 72);
}

TEST(StrokePayload, Malformed) {
    for (const char* payload : {"", "10", "10 20", "10 20 x", "10 20 80 ", "10 20 80 1 2", "10 20 80 1 2 "})
        EXPECT_FALSE(parse_stroke_payload(payload, read_mm)) << '"' << payload << '"';
}

TEST(StrokePayload, NumbersAsScanfReadsThem) {
    const char* texts[] = {"12",   "-3.5",  ".5",  "-.25x", "1e3",   "1e-2mm", "2E+1", "1e",  "1ex",
                           "0x1A", "-0x10", "+4",  "inf",   "-nan",  "x1",     "",     "-",   ".",
                           "  7",  "\t8 9", "5mm", "1.5.5", "00012", "1e400",  "-0",   "3,5", "9pt"};
    for (const char* text : texts) {
        double expected = -12345, got = -12345;
        int consumed = 0;
        const bool ok = std::sscanf(text, "%lf%n", &expected, &consumed) == 1;
        std::size_t end = 0;
        ASSERT_EQ(scan_number(text, got, end), ok) << text;
        if (!ok) continue;
        if (std::isnan(expected))
            EXPECT_TRUE(std::isnan(got)) << text;
        else
            EXPECT_EQ(got, expected) << text;
        EXPECT_EQ(end, static_cast<std::size_t>(consumed)) << text;
    }
    EXPECT_EQ(next_word("5 mm 7", 1), "mm");
    EXPECT_EQ(next_word("5mm 7", 1), "mm");
    EXPECT_EQ(next_word("5", 1), "");
}

TEST(StrokePayload, AnyTextIsReadOrRefused) {
    std::mt19937 random(5);
    const char alphabet[] = "0123456789 .-+emxptin\t";
    for (int i = 0; i < 20000; ++i) {
        std::string payload(random() % 24, ' ');
        for (char& c : payload) c = alphabet[random() % (sizeof alphabet - 1)];
        const auto samples = parse_stroke_payload(payload, read_mm);
        if (samples) {
            EXPECT_FALSE(samples->empty()) << payload;
            EXPECT_FALSE(stroke_postscript(*samples, {}).empty());
        }
    }
}

TEST(StrokePayload, ManySamples) {
    std::string payload;
    for (int i = 0; i < 100000; ++i) payload += (i ? " " : "") + std::to_string(i) + " 1 64";
    auto samples = parse_stroke_payload(payload, read_mm);
    ASSERT_TRUE(samples);
    EXPECT_EQ(samples->size(), 100000u);
    EXPECT_DOUBLE_EQ(samples->back().x, 99999 * 2.834645669291339);
}

}  // namespace
}  // namespace dotra
