/*
 * Feeds small PostScript fragments to the separation and compares the text it writes: new image
 * headers, converted pixel data and the untouched text around them. separate_text runs one pass
 * over a string held as a memory file, and first_image_bytes decodes the first converted image, so
 * most tests can compare ink values directly. Inputs cover colour, grey, low-bit, plane-row and
 * palette images, headers that cannot be converted, and broken ASCII85 data. The last test damages
 * such inputs at random and compares the checking pass with the writing pass.
 */
#include <gtest/gtest.h>

#include <random>

#include "test/mixed/bitmapseparation/SeparationTestSupport.h"

namespace dotra {
namespace {

using test::a85_encode;
using test::first_image_bytes;
using test::separate_text;
using Px = std::vector<std::uint8_t>;

// Builds header, operator line and encoded data as one image; a 2 by 1 image starts "2 1 8[2 0 0
// -1 0 1]@X false 3". The caller must pass w * h * components bytes, since nothing here checks the
// length.
std::string true_colour_image(int w, int h, const Px& data, int components = 3) {
    return std::to_string(w) + " " + std::to_string(h) + " 8[" + std::to_string(w) + " 0 0 -" +
           std::to_string(h) + " 0 " + std::to_string(h) + "]@X false " + std::to_string(components) +
           "\ncolorimage\n" + a85_encode(data) + "~>\n";
}

TEST(Separation, TrueColourUnderEachRule) {
    // Black, white, red and a dark grey. Grey 64 leaves 255 - 64 = 191 of ink: k2cmy puts it into
    // each of C, M and Y, while pdfx1a puts it into K alone.
    Px rgb{0, 0, 0, 255, 255, 255, 255, 0, 0, 64, 64, 64};
    std::string body = "q\n" + true_colour_image(4, 1, rgb) + "Q\nend end pagesave restore showpage\nafter\n";
    struct Case {
        InkRule rule;
        const char* header;
        Px bytes;
    } cases[] = {
        {InkRule::k2cmy,
         "4 1 8[4.000 0.000 0.000 -1.000 0.000 1.000]@X false 4\n",
         {255, 255, 255, 0, 0, 0, 0, 0, 0, 255, 255, 0, 191, 191, 191, 0}},
        {InkRule::pdfx1a,
         "4 1 8[4.000 0.000 0.000 -1.000 0.000 1.000]@X false 4\n",
         {0, 0, 0, 255, 0, 0, 0, 0, 0, 255, 255, 0, 0, 0, 0, 191}},
    };
    for (const Case& c : cases) {
        auto s = separate_text(body, c.rule);
        ASSERT_TRUE(s.result.ok);
        EXPECT_EQ(s.text.substr(0, 2), "q\n");
        // The header is written anew, with three decimals in the matrix and 4 components in place
        // of 3.
        EXPECT_NE(s.text.find(std::string("\n") + c.header + "colorimage\n"), std::string::npos) << s.text;
        EXPECT_EQ(first_image_bytes(s.text), c.bytes);
        // The text before "showpage" ends the output, without a line feed.
        EXPECT_TRUE(s.text.ends_with("~>\n\nQ\nend end pagesave restore ")) << s.text;
    }
}

TEST(Separation, TwoCompWritesThreeComponents) {
    auto s = separate_text(true_colour_image(2, 2, Px(12, 128)), InkRule::twocomp);
    EXPECT_NE(s.text.find("@X false 3\ncolorimage\n"), std::string::npos);
    // Three components for each of the 4 pixels make 12 bytes; this rule adds no fourth value for
    // black.
    Px out = first_image_bytes(s.text);
    ASSERT_EQ(out.size(), 12u);
    // A value of 255 means no ink here, so one such value per pixel shows that at most two inks
    // are used.
    for (int p = 0; p < 4; ++p)
        EXPECT_TRUE(out[p * 3] == 255 || out[p * 3 + 1] == 255 || out[p * 3 + 2] == 255);
}

TEST(Separation, OutputLengthsAndPartialGroups) {
    // Seven white grey pixels under twocomp: 21 bytes of 255, five groups and a final byte of two
    // characters.
    auto s =
        separate_text("7 1 8[7 0 0 -1 0 1]@X\nimage\n" + a85_encode(Px(7, 255)) + "~>\n", InkRule::twocomp);
    // The data begins after the 11 characters of the operator line, line feed included.
    auto start = s.text.find("colorimage\n") + 11, end = s.text.find("~>");
    std::string data = s.text.substr(start, end - start);
    // The 21 bytes are five groups of four, each "s8W-!", and one byte left over, which becomes
    // "rr".
    EXPECT_EQ(data, "s8W-!s8W-!s8W-!s8W-!s8W-!rr");
    // k2cmy, one pixel: exactly one group, no partial group.
    auto k = separate_text(true_colour_image(1, 1, {0, 0, 0}), InkRule::k2cmy);
    // The black pixel becomes FF FF FF 00. That is 255, or 3 * 85, less than four FF bytes, so the
    // fourth character drops by three from "-" to "*".
    EXPECT_NE(k.text.find("colorimage\ns8W*!~>\n"), std::string::npos) << k.text;
}

TEST(Separation, GreyAndLowBitImages) {
    // 1-bit grey, 10 pixels per row: two bytes a row, the last 6 bits are filler.
    Px bits{0b10100000, 0b01111111, 0b11111111, 0b11000000};
    auto s = separate_text("10 2 1[10 0 0 -2 0 2]@X\nimage\n" + a85_encode(bits) + "~>\n", InkRule::k2cmy);
    ASSERT_TRUE(s.result.ok);
    EXPECT_NE(s.text.find("10 2 8[10.000 0.000 0.000 -2.000 0.000 2.000]@X false 4\ncolorimage\n"),
              std::string::npos)
        << s.text;
    Px out = first_image_bytes(s.text);
    ASSERT_EQ(out.size(), 80u);
    auto ink = [&](int row, int col) { return out[(row * 10 + col) * 4]; };
    // A set bit is white and gets no ink. The first row reads 1010000001, so columns 0, 2 and 9
    // stay at 0.
    int expect_row0[10] = {0, 255, 0, 255, 255, 255, 255, 255, 255, 0};
    for (int col = 0; col < 10; ++col) EXPECT_EQ(ink(0, col), expect_row0[col]) << col;
    for (int col = 0; col < 10; ++col) EXPECT_EQ(ink(1, col), 0) << col;
    EXPECT_EQ(out[3], 0);  // never black ink

    // 4-bit RGB: samples scale by 17.
    auto f = separate_text("1 1 4[1 0 0 -1 0 1]@X false 3\ncolorimage\n" + a85_encode({0xF0, 0x80}) + "~>\n",
                           InkRule::pdfx1a);
    // The samples are F, 0 and 8, with the last four bits as filler. They scale to 255, 0 and 136,
    // and the inks are 255 minus each: 0, 255 and 119.
    EXPECT_EQ(first_image_bytes(f.text), (Px{0, 255, 119, 0}));
}

TEST(Separation, PlaneRowsAndHeadersItCannotConvert) {
    // Plane rows: a row of 2 pixels holds R R G G B B.
    auto s = separate_text(
        "2 1 8[2 0 0 -1 0 1]@X 2 3 x 3\nimage\n" + a85_encode({0, 255, 0, 255, 0, 255}) + "~>\n",
        InkRule::k2cmy);
    // Pixel 0 takes the first value of each plane and is black; pixel 1 takes the second ones and
    // is white. Reading the six bytes as ordinary RGB triples would give two coloured pixels.
    EXPECT_EQ(first_image_bytes(s.text), (Px{255, 255, 255, 0, 0, 0, 0, 0}));

    std::string skipped[] = {
        "2 1 8[2 0 0 -1 0 1]@X 3 3 x 3\n",   // plane counts do not match
        "2 1 8[2 0 0 -1 0 1]{something}\n",  // unknown image kind
        "2 1 8[2 0 0 -1 0 1]@X false 2\n",   // two components
        "0 1 8[2 0 0 -1 0 1]@X false 3\n",   // no width
        "2 1 8[2 0 0 -1 0 1][/Indexed /DeviceGray 1\n",
    };
    for (const std::string& header : skipped) {
        auto r = separate_text(header + "image\nzz~>\n", InkRule::k2cmy);
        // A header that cannot be converted is no failure: the result stays ok and the image data
        // is copied through unconverted.
        EXPECT_TRUE(r.result.ok);
        EXPECT_EQ(r.text.find("colorimage"), std::string::npos) << header;
        EXPECT_NE(r.text.find("zz~>\n"), std::string::npos) << header;
    }
}

TEST(Separation, IndexedRgbPalette) {
    auto s = separate_text("2 1 8[2 0 0 -1 0 1][/Indexed /DeviceRGB 1 <\nFF0000\n00FF00>]setcolorspace\nx\n",
                           InkRule::k2cmy);
    // The number 1 is the highest index, so two entries are expected. Each RGB entry becomes four
    // inks, FF0000 turning into 00FFFF00. The opening bracket moves to the line of the first
    // entry, and the text behind the closing one on its line is dropped.
    EXPECT_EQ(
        s.text,
        "2 1 8[2.000 0.000 0.000 -1.000 0.000 1.000][/Indexed /DeviceCMYK 1\n<00FFFF00\nFF00FF00>\nx\n");
}

TEST(Separation, Ascii85ErrorsAreFoundByTheCheckingPassWithoutOutput) {
    // The "z" comes after two characters of an unfinished group, where it is not allowed.
    std::string bad = "q\n1 1 8[1 0 0 -1 0 1]@X false 3\ncolorimage\nFCzfN8~>\nQ\nshowpage\n";
    auto check = separate_text(bad, InkRule::k2cmy, SeparationPass::check);
    EXPECT_FALSE(check.result.ok);
    EXPECT_EQ(check.result.error, "Error: < Inside Ascii85");
    // The checking pass writes nothing for bad or good input, so a caller can learn of an error
    // before any output exists.
    EXPECT_EQ(check.text, "");
    auto tilde = separate_text("1 1 8[1 0 0 -1 0 1]@X\nimage\n!!~!\n", InkRule::k2cmy, SeparationPass::check);
    EXPECT_EQ(tilde.result.error, "Error: ~ Inside Ascii85");
    auto good =
        separate_text(true_colour_image(1, 1, {1, 2, 3}) + "showpage", InkRule::k2cmy, SeparationPass::check);
    EXPECT_TRUE(good.result.ok);
    EXPECT_EQ(good.text, "");
}

TEST(Separation, LongLinesAndTheEndOfTheFile) {
    std::string long_line(20000, 'a');
    auto s = separate_text(long_line + "\nno end here", InkRule::k2cmy);
    // A line of 20000 characters comes through in one piece, and a last line without a line feed
    // does not gain one.
    EXPECT_EQ(s.text, long_line + "\nno end here");
    // Data that runs to the end of the file still ends the image.
    auto e =
        separate_text("1 1 8[1 0 0 -1 0 1]@X false 3\ncolorimage\n" + a85_encode({0, 0, 0}), InkRule::k2cmy);
    EXPECT_TRUE(e.result.ok);
    // The input has no "~>", yet the output closes its own data with one.
    EXPECT_TRUE(e.text.ends_with("~>\n"));
}

}  // namespace
}  // namespace dotra

namespace dotra {
namespace {

// Seeded random damage to headers and data: the separation never crashes and either succeeds or
// reports one of its two ASCII85 errors; the checking pass agrees with the writing pass.
TEST(Separation, SurvivesRandomDamage) {
    // The fixed seed gives the same damaged texts on each run, so a failing round can be repeated.
    std::mt19937 rng(11);
    std::vector<std::string> bodies;
    for (int bits : {1, 2, 4, 8, 16}) {
        // With 64 bytes there is more data than any of these headers asks for: the largest, 3 by 2
        // with 4 components of 16 bits, needs 48. Surplus data is therefore exercised as well.
        Px data(64);
        for (auto& b : data) b = static_cast<std::uint8_t>(rng());
        bodies.push_back("5 3 " + std::to_string(bits) + "[5 0 0 -3 0 3]@X\nimage\n" + a85_encode(data) +
                         "~>\n");
        bodies.push_back("3 2 " + std::to_string(bits) + "[3 0 0 -2 0 2]@X false 4\ncolorimage\n" +
                         a85_encode(data) + "~>\n");
    }
    // The palette and plane-row inputs bring in header forms that the loop above does not produce.
    bodies.push_back("2 1 8[2 0 0 -1 0 1][/Indexed /DeviceRGB 1 <\nFF0000 00FF00>\n");
    bodies.push_back("2 1 8[2 0 0 -1 0 1]@X 2 3 x 3\nimage\n" + a85_encode(Px(6, 9)) + "~>\n");
    // Drawn from characters that matter in headers or in ASCII85 data, so that a hit tends to
    // change a number, a bracket, a group or the end mark.
    const std::string alphabet = "0123456789 ~>z!u\n@X[]-";
    ::testing::internal::CaptureStderr();  // the warnings of damaged headers
    ::testing::internal::CaptureStdout();
    for (int round = 0; round < 3000; ++round) {
        std::string body = bodies[rng() % bodies.size()];
        // One to four hits per round, each replacing one character, erasing up to three or
        // inserting one.
        for (int hits = 1 + rng() % 4; hits > 0; --hits) {
            std::size_t at = rng() % body.size();
            switch (rng() % 3) {
                case 0: body[at] = alphabet[rng() % alphabet.size()]; break;
                case 1: body.erase(at, 1 + rng() % 3); break;
                default: body.insert(at, 1, alphabet[rng() % alphabet.size()]); break;
            }
            // The next hit takes a remainder by the length, which must not be zero, and fmemopen
            // may refuse a length of zero.
            if (body.empty()) body = "x";
        }
        for (InkRule rule : {InkRule::k2cmy, InkRule::twocomp, InkRule::pdfx1a}) {
            auto written = separate_text(body, rule);
            auto checked = separate_text(body, rule, SeparationPass::check);
            // The two passes must reach the same verdict; otherwise a text that passed the check
            // could still fail while being written.
            ASSERT_EQ(written.result.ok, checked.result.ok) << body;
            if (!written.result.ok) {
                EXPECT_TRUE(written.result.error == "Error: < Inside Ascii85" ||
                            written.result.error == "Error: ~ Inside Ascii85")
                    << written.result.error;
            }
        }
    }
    ::testing::internal::GetCapturedStdout();
    ::testing::internal::GetCapturedStderr();
}

}  // namespace
}  // namespace dotra
