/*
 * Checks the path of a pen stroke from payload text to PostScript: parsing into samples, turning
 * force into a half width, and writing the outline with its round ends. Fixed inputs with exact
 * output pin down the formats and the edge cases. The fast writer and the fast reader are then
 * compared with plain versions kept here, ReferenceStroke and reference_payload, on seeded random
 * input. A change to the output format or the parsing rules therefore has to be made in the plain
 * version as well, or the comparisons fail.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "commands/stroke/PressureTable.h"
#include "commands/stroke/StrokeOutline.h"
#include "lib/Interpreter.h"

namespace dotra {
namespace {

// One grid step of 0.3 mm in points, about 0.8504. HalfWidth expects it as the default forceconst,
// and it is where the 0.850 in the expected texts comes from.
constexpr double kForceConst = 72 * 0.3 / 25.4;

// Points per millimetre, the default unit of the engine.
constexpr double kMm = 2.834645669291339;

// The table holds the cube of force / 127 in units of 1/65536, with a floor of 2048, which is
// 65536 / 32.
TEST(PressureTable, FollowsTheCubeHeldAtOneThirtySecond) {
    for (int i = 0; i < 128; ++i) {
        const double cube = 65536 * std::pow(i / 127.0, 3);
        // At 127 the cube is exactly 65536, but the last entry is expected to be 65535, so full
        // force gives slightly less than the whole forceconst.
        const double expected = i == 127 ? 65535 : std::max(2048.0, cube);
        EXPECT_NEAR(kPressureTable[static_cast<std::size_t>(i)], expected, 2.0) << i;
        if (i > 0) {
            // More force must never make the stroke thinner.
            EXPECT_GE(kPressureTable[static_cast<std::size_t>(i)],
                      kPressureTable[static_cast<std::size_t>(i - 1)]);
        }
    }
    // The floor ends between these two entries: the cube is about 2047.6 at 40, just under 2048,
    // and about 2205 at 41.
    EXPECT_EQ(kPressureTable[40], 2048);
    EXPECT_EQ(kPressureTable[41], 2205);
}

// The index is the force cut to a whole number and held within 0 to 127. Converting an infinity, a
// NaN or a huge double straight to an integer is undefined in C++, so those cases have to be
// settled before the conversion.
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

// With one sample there is no outline, so the path between np and fill stays empty. The first and
// the last sample are the same one, which is why the same disc is written twice.
TEST(StrokeOutline, OneSampleIsTwoDiscs) {
    const StrokeSample s[] = {{10, 20, 127}};
    EXPECT_EQ(stroke_postscript(s, {}),
              "% pen stroke\ngsave\nnp\nclosepath\nfill\n"
              "np 10.000 20.000 mt 10.000 20.000 0.850 0 360 acf\n"
              "np 10.000 20.000 mt 10.000 20.000 0.850 0 360 acf\n"
              "grestore\n");
}

// Two samples give straight sides without curves. The third corner is written with five decimals,
// unlike the other numbers: 0.850394 * 65535 / 65536 = 0.850381, printed as 0.85038.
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
    // Five samples give four curves a side. The control points lie a third of the chord from its
    // ends, so the chord from 0 to 10 has them at 3.333 and 6.667.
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
    // A side of n samples has n - 1 curves, so three samples give 2 * 2 = 4. This is the shortest
    // stroke with curves, where the first and the last segment of a side follow each other
    // directly.
    EXPECT_EQ(segments, 4u);
}

// The stroke written the plain way, as a reference for the fast writer: separate arrays, the library's
// formatted output for every number, each segment's tangents computed where they are used.
class ReferenceStroke {
  public:
    std::string write(const std::vector<StrokeSample>& s, const StrokeWidth& width) {
        const std::size_t n = s.size();
        // Assigning instead of appending clears the previous stroke, so one object can write many
        // strokes in turn.
        out_ = "% pen stroke\ngsave\nnp\n";
        std::vector<double> ox(n), oy(n);
        // Fills ox and oy with the outline points of one side, +1 for the left and -1 for the
        // right. Both sides use the same arrays, so the left side must be written out before
        // side(-1) overwrites it.
        auto side = [&](int sign) {
            for (std::size_t i = 0; i < n; ++i) {
                double dx = 1, dy = 0;
                if (n > 1) {
                    // The direction at a sample runs from its predecessor to its successor. The
                    // first and last samples have one neighbour and use the chord to it, and a
                    // lone sample keeps the direction (1, 0).
                    const std::size_t from = i == 0 ? 0 : i == n - 1 ? n - 2 : i - 1;
                    const std::size_t to = i == 0 ? 1 : i == n - 1 ? n - 1 : i + 1;
                    dx = s[to].x - s[from].x;
                    dy = s[to].y - s[from].y;
                }
                unit(dx, dy);
                const double w = width.useforce
                                     ? kPressureTable[static_cast<std::size_t>(pressure_index(s[i].force))] *
                                           width.forceconst / 65536
                                     : width.forceconst;
                // The offset is the direction turned a quarter to the left, (-dy, dx), times the
                // half width. Heading along (1, 0) with sign +1, the point lands at y + w.
                ox[i] = s[i].x - sign * dy * w;
                oy[i] = s[i].y + sign * dx * w;
            }
        };
        // Writes the curve from point b to point c, where a and d are the points before and after
        // them. The tangent at b is parallel to a-c and the one at c to d-b, so neighbouring
        // curves meet without a corner. At the end of a side the missing neighbour is given as the
        // end point itself, which makes the tangent there the chord.
        auto segment = [&](std::size_t a, std::size_t b, std::size_t c, std::size_t d) {
            double lx = ox[c] - ox[b], ly = oy[c] - oy[b];
            const double third = unit(lx, ly) / 3;
            double t1x = ox[c] - ox[a], t1y = oy[c] - oy[a];
            unit(t1x, t1y);
            double t2x = ox[b] - ox[d], t2y = oy[b] - oy[d];
            unit(t2x, t2y);
            format("%.3lf %.3lf %.3lf %.3lf %.3lf %.3lf ct\n", ox[b] + t1x * third, oy[b] + t1y * third,
                   ox[c] + t2x * third, oy[c] + t2y * third, ox[c], oy[c]);
        };
        side(+1);
        if (n == 2) {
            format("%.3lf %.3lf mt\n", ox[0], oy[0]);
            format("%.3lf %.3lf l\n", ox[1], oy[1]);
            side(-1);
            format("%.3lf %.5lf l\n", ox[1], oy[1]);
            format("%.3lf %.3lf l\n", ox[0], oy[0]);
        } else if (n >= 3) {
            format("%.3lf %.3lf mt\n", ox[0], oy[0]);
            segment(0, 0, 1, 2);
            // The bound is written as q + 4 <= n because n is unsigned and n - 4 would wrap round
            // for three samples. With n = 5 it runs for q = 0 and 1, which with the two end
            // segments makes four curves.
            for (std::size_t q = 0; q + 4 <= n; ++q) segment(q, q + 1, q + 2, q + 3);
            segment(n - 3, n - 2, n - 1, n - 1);
            side(-1);
            format("%.3lf %.3lf l\n", ox[n - 1], oy[n - 1]);
            segment(n - 1, n - 1, n - 2, n - 3);
            // The right side runs backwards so that the outline closes on its starting point.
            // Stopping at q = 3 keeps q - 3 from wrapping below zero.
            for (std::size_t q = n - 1; q >= 3; --q) segment(q, q - 1, q - 2, q - 3);
            segment(2, 1, 0, 0);
        }
        out_ += "closepath\nfill\n";
        // The discs are centred on the end samples, not on the outline. Their radius is the
        // distance from sample to offset point, so it does not matter which side ox and oy hold by
        // now.
        if (width.roundend && n > 0) {
            for (std::size_t i : {std::size_t{0}, n - 1}) {
                double dx = ox[i] - s[i].x, dy = oy[i] - s[i].y;
                const double r = unit(dx, dy);
                format("np %.3lf %.3lf mt %.3lf %.3lf %.3lf 0 360 acf\n", s[i].x, s[i].y, s[i].x, s[i].y, r);
            }
        }
        out_ += "grestore\n";
        return out_;
    }

  private:
    static double unit(double& dx, double& dy) {
        double length = std::sqrt(dx * dx + dy * dy);
        // Lengths under 0.01 count as 0.01, which avoids a division by zero for repeated samples.
        // A zero vector stays zero, but the returned length is 0.01 and becomes the disc radius in
        // that case. The fast writer has to apply the same floor.
        if (length < 0.01) length = 0.01;
        dx /= length;
        dy /= length;
        return length;
    }
    template <class... Args>
    void format(const char* f, Args... args) {
        // Room for the longest line: a double printed with %.3lf takes at most 314 characters, and
        // a curve has six of them. The random strokes do contain values such as 1e300.
        char line[4096];
        std::snprintf(line, sizeof line, f, args...);
        out_ += line;
    }
    std::string out_;
};

// The sign of a not-a-number result is not kept the same by every compiler and optimisation level in
// the two writers (a "-nan" against a "nan"); payloads with non-finite positions never reach the writer
// (engine error 25), so only the rest of the text is compared exactly.
std::string without_nan_sign(std::string text) {
    for (std::size_t at = text.find("-nan"); at != std::string::npos; at = text.find("-nan", at))
        text.erase(at, 1);
    return text;
}

TEST(StrokeOutline, SameTextAsThePlainWriter) {
    // Seeded random strokes of every length class, drawn with pen-like paths, repeated samples, exact
    // zeros of both signs, straight lines, large and non-finite coordinates and forces outside the
    // table, under each width setting.
    std::mt19937_64 random(31);
    std::uniform_real_distribution<double> unit(0, 1);
    ReferenceStroke reference;
    for (int stroke = 0; stroke < 3000; ++stroke) {
        // Every tenth stroke has one to three samples, the lengths at which the writer takes a
        // different branch.
        const std::size_t n = stroke % 10 == 0 ? 1 + random() % 3 : 1 + random() % 300;
        // The divisors 7, 5, 3 and 4 for kind, useforce, roundend and forceconst have no common
        // factor, so all their combinations occur within 420 strokes.
        const int kind = stroke % 7;
        std::vector<StrokeSample> samples(n);
        double x = unit(random) * 600, y = unit(random) * 800;
        for (std::size_t i = 0; i < n; ++i) {
            StrokeSample& s = samples[i];
            switch (kind) {
                case 0:  // a pen path
                    x += unit(random) * 1.2 - 0.3;
                    y += std::sin(static_cast<double>(i) / 9) * unit(random);
                    s = {x, y, std::floor(unit(random) * 128)};
                    break;
                case 1:  // repeated samples and a straight run
                    if (i == 0 || random() % 3 != 0) x += random() % 2 ? 0 : 0.5;
                    s = {x, 100, 127};
                    break;
                case 2:  // zeros of both signs
                    s = {random() % 2 ? 0.0 : -0.0, random() % 2 ? 0.0 : -0.0 + static_cast<double>(i % 3),
                         64};
                    break;
                case 3:  // thousandths near the rounding ties
                    // Multiples of 0.0005 fall halfway between two thousandths, such as 1.0005.
                    // Which way they print depends on the exact binary value, and the discs print
                    // the sample coordinates unchanged.
                    s = {std::round(unit(random) * 2e5) / 2000, std::round(unit(random) * 2e5) / 2000,
                         unit(random) * 127};
                    break;
                case 4:  // large values
                    s = {(unit(random) - 0.5) * 1e7, (unit(random) - 0.5) * 1e12, 100};
                    break;
                case 5:  // non-finite and huge values now and then, forces outside the table
                    // Forces run from -120 to 280, so both ends of the index range are crossed.
                    s = {unit(random) * 50, unit(random) * 50, (unit(random) - 0.3) * 400};
                    if (random() % 20 == 0) s.x = random() % 2 ? NAN : INFINITY;
                    if (random() % 20 == 0) s.y = random() % 2 ? -INFINITY : 1e300;
                    if (random() % 20 == 0) s.force = NAN;
                    break;
                default:  // small integers
                    s = {static_cast<double>(random() % 5), static_cast<double>(random() % 5), 90};
            }
        }
        StrokeWidth width;
        width.useforce = stroke % 5 != 0;
        width.roundend = stroke % 3 != 0;
        if (stroke % 4 == 0) width.forceconst = unit(random) * 3;
        ASSERT_EQ(without_nan_sign(stroke_postscript(samples, width)),
                  without_nan_sign(reference.write(samples, width)))
            << "stroke " << stroke << " of " << n << " samples, kind " << kind;
    }
}

TEST(StrokeOutline, HalfWidth) {
    StrokeWidth w;
    EXPECT_DOUBLE_EQ(half_width(0, w), kForceConst / 32);
    // 40.9 is cut to entry 40, which holds the floor 2048, and 2048 / 65536 = 1/32.
    EXPECT_DOUBLE_EQ(half_width(40.9, w), kForceConst / 32);
    EXPECT_DOUBLE_EQ(half_width(127, w), kForceConst * 65535 / 65536);
    EXPECT_DOUBLE_EQ(half_width(500, w), kForceConst * 65535 / 65536);
    w.useforce = false;
    // Without useforce the table is bypassed, so even force 0 gives the whole forceconst.
    EXPECT_DOUBLE_EQ(half_width(0, w), kForceConst);
}

// Both samples coincide, so the direction is (0, 0) and the outline point falls on the sample
// itself. The round ends still appear, with the smallest radius 0.010.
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

// A group is x, y and force. A length without a unit takes the default factor passed in, here
// millimetres, and the force is a bare number that is not scaled.
TEST(StrokePayload, Groups) {
    auto samples = parse_stroke_payload("10 20 80 1pt 2pt 3.5", kMm);
    ASSERT_TRUE(samples);
    ASSERT_EQ(samples->size(), 2u);
    EXPECT_DOUBLE_EQ((*samples)[0].x, 10 * 2.834645669291339);
    EXPECT_DOUBLE_EQ((*samples)[0].y, 20 * 2.834645669291339);
    EXPECT_DOUBLE_EQ((*samples)[0].force, 80);
    EXPECT_DOUBLE_EQ((*samples)[1].x, 1);
    EXPECT_DOUBLE_EQ((*samples)[1].y, 2);
    EXPECT_DOUBLE_EQ((*samples)[1].force, 3.5);
    auto mm = parse_stroke_payload("10mm 20mm 80", kMm);
    ASSERT_TRUE(mm);
    EXPECT_DOUBLE_EQ((*mm)[0].x, 10 * 2.834645669291339);
    // The number after a number is not a unit word; a unit word after a space belongs to the number.
    auto spaced = parse_stroke_payload("1 in 5", kMm);
    ASSERT_TRUE(spaced);
    EXPECT_DOUBLE_EQ((*spaced)[0].x, 72);
}

// A space after the last force opens a new group that is never completed, so "10 20 80 " is
// refused as a whole, as are groups cut short and a force that is not a number.
TEST(StrokePayload, Malformed) {
    for (const char* payload : {"", "10", "10 20", "10 20 x", "10 20 80 ", "10 20 80 1 2", "10 20 80 1 2 "})
        EXPECT_FALSE(parse_stroke_payload(payload, kMm)) << '"' << payload << '"';
}

TEST(StrokePayload, NumbersAsScanfReadsThem) {
    const char* texts[] = {"12",   "-3.5",  ".5",  "-.25x", "1e3",   "1e-2mm", "2E+1", "1e",  "1ex",
                           "0x1A", "-0x10", "+4",  "inf",   "-nan",  "x1",     "",     "-",   ".",
                           "  7",  "\t8 9", "5mm", "1.5.5", "00012", "1e400",  "-0",   "3,5", "9pt"};
    for (const char* text : texts) {
        double expected = -12345, got = -12345;
        int consumed = 0;
        // %n does not count in the result of sscanf, so 1 means that the number was read. The
        // expected values come from the C library itself, so odd texts such as "1e" need no fixed
        // answer here.
        const bool ok = std::sscanf(text, "%lf%n", &expected, &consumed) == 1;
        std::size_t end = 0;
        ASSERT_EQ(scan_number(text, got, end), ok) << text;
        if (!ok) continue;
        // A NaN is not equal to itself and needs its own check.
        if (std::isnan(expected))
            EXPECT_TRUE(std::isnan(got)) << text;
        else
            EXPECT_EQ(got, expected) << text;
        // The end position counts leading white space too: "  7" ends at 3.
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
        // The array size includes the closing zero byte, which must not be drawn.
        for (char& c : payload) c = alphabet[random() % (sizeof alphabet - 1)];
        const auto samples = parse_stroke_payload(payload, kMm);
        if (samples) {
            EXPECT_FALSE(samples->empty()) << payload;
            EXPECT_FALSE(stroke_postscript(*samples, {}).empty());
        }
    }
}

// The payload read the plain way, as a reference for the fast reader: every length with "%lf%19s" on
// the text from its position (the unit word of a length is the word after its number), the force with
// "%lf", the spaces found one by one.
std::optional<std::vector<StrokeSample>> reference_payload(const std::string& payload) {
    // A text that does not start with a number gives 0 and is not refused. Any word that is no
    // unit leaves the default: in "10 20 80" the word after 10 is "20", so x is 10 mm.
    auto length = [&](std::size_t p) {
        double number = 0;
        char word[20] = "";
        std::sscanf(payload.c_str() + std::min(p, payload.size()), "%lf%19s", &number, word);
        const double factor = unit_factor(word);
        return number * (factor != 0 ? factor : kMm);
    };
    std::vector<StrokeSample> samples;
    std::size_t p = 0;
    for (;;) {
        StrokeSample s;
        s.x = length(p);
        // Fields are divided at single spaces, and a unit word standing apart fills a field of its
        // own. In "1 in 5" x reads as 72 points, y starts at "in" and reads as 0, and the force is
        // 5.
        const std::size_t before_y = payload.find(' ', p + 1);
        if (before_y == std::string::npos) return std::nullopt;
        s.y = length(before_y);
        const std::size_t before_force = payload.find(' ', before_y + 1);
        if (before_force == std::string::npos) return std::nullopt;
        // Unlike a length, a force that cannot be read refuses the whole payload.
        if (std::sscanf(payload.c_str() + before_force, "%lf", &s.force) != 1) return std::nullopt;
        samples.push_back(s);
        const std::size_t next = payload.find(' ', before_force + 1);
        // The payload may end only straight after a force, so a result holds at least one sample.
        if (next == std::string::npos) return samples;
        p = next;
    }
}

// Comparing bytes tells -0 from 0 and lets a NaN match an identical NaN, neither of which == does.
bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(StrokePayload, SameSamplesAsThePlainReader) {
    // Seeded random payloads from tokens of every kind the reader has a way for: plain decimals of
    // all lengths, unit words joined and apart, exponents, hexadecimal, signs, inf and nan, words that
    // are no units, and separators other than one space.
    const std::vector<std::string> odd = {"1e3",
                                          "1e-2mm",
                                          "2E+1",
                                          "1e",
                                          "1ex",
                                          "0x1A",
                                          "-0x10",
                                          "+4",
                                          "inf",
                                          "-nan",
                                          "x1",
                                          "-",
                                          ".",
                                          "1.",
                                          "-.5",
                                          "1.5.5",
                                          "00012",
                                          "1e400",
                                          "-0",
                                          "3,5",
                                          "mm",
                                          "pt",
                                          "in",
                                          "tm10",
                                          "12345678901234567",
                                          "0.000000000000001234",
                                          "9.99999999999999e-5"};
    const std::vector<std::string> units = {"",   "",   "",   "mm",  "pt",  "in",   "cm",  "um", "tu",
                                            "td", "tp", "tm", "tm8", "tm6", "tm10", "mmx", "p",  "m"};
    const std::vector<std::string> separators = {" ", " ", " ", " ", " ", " ", "  ", "\t", " \t", ""};
    std::mt19937 random(77);
    auto decimal = [&] {
        std::string text = random() % 4 == 0 ? "-" : "";
        const int digits = 1 + static_cast<int>(random() % 17);
        // The point falls before digit 0 up to the last digit; -1 and digits both mean no point.
        // With one digit the text is "5" or ".5".
        const int point = static_cast<int>(random() % (digits + 2)) - 1;
        for (int d = 0; d < digits; ++d) {
            if (d == point) text += '.';
            text += static_cast<char>('0' + random() % 10);
        }
        return text;
    };
    int read = 0;
    for (int i = 0; i < 30000; ++i) {
        std::string payload;
        const int tokens = 1 + static_cast<int>(random() % 10);
        for (int t = 0; t < tokens; ++t) {
            // Seven of eight gaps are one plain space, as otherwise few payloads would be well
            // formed.
            if (t > 0) payload += random() % 8 ? " " : separators[random() % separators.size()];
            if (random() % 6 == 0) {
                payload += odd[random() % odd.size()];
            } else {
                payload += decimal();
                const std::string& unit = units[random() % units.size()];
                if (!unit.empty()) payload += (random() % 4 ? "" : " ") + unit;
            }
        }
        if (random() % 10 == 0) payload += ' ';
        const auto expected = reference_payload(payload);
        const auto got = parse_stroke_payload(payload, kMm);
        ASSERT_EQ(got.has_value(), expected.has_value()) << '"' << payload << '"';
        // Both readers refused the payload, so there are no samples to compare.
        if (!expected) continue;
        ++read;
        ASSERT_EQ(got->size(), expected->size()) << '"' << payload << '"';
        for (std::size_t k = 0; k < got->size(); ++k) {
            const StrokeSample &g = (*got)[k], &e = (*expected)[k];
            ASSERT_TRUE(same_bits(g.x, e.x) && same_bits(g.y, e.y) && same_bits(g.force, e.force))
                << '"' << payload << "\" sample " << k << ": " << g.x << ' ' << g.y << ' ' << g.force
                << " against " << e.x << ' ' << e.y << ' ' << e.force;
        }
    }
    EXPECT_GT(read, 3000);  // the table reaches the well-formed payloads too
}

// One payload of about 1.09 million characters, with the last sample checked to show that the
// reader kept its place to the end.
TEST(StrokePayload, ManySamples) {
    std::string payload;
    for (int i = 0; i < 100000; ++i) payload += (i ? " " : "") + std::to_string(i) + " 1 64";
    auto samples = parse_stroke_payload(payload, kMm);
    ASSERT_TRUE(samples);
    EXPECT_EQ(samples->size(), 100000u);
    EXPECT_DOUBLE_EQ(samples->back().x, 99999 * 2.834645669291339);
}

}  // namespace
}  // namespace dotra
