/*
 * Checks the ASCII85 encoder and decoder against fixed texts, against each other on random data,
 * and on damaged input. Most tests go through the string helpers, where the encoder leaves out the
 * end mark and the test appends "~>" before decoding. Two tests feed an Ascii85Decoder directly to
 * see how much text it consumes and what it keeps between calls.
 */
#include <gtest/gtest.h>

#include <random>

#include "test/mixed/bitmapseparation/SeparationTestSupport.h"

namespace dotra {
namespace {

using test::a85_decode;
using test::a85_encode;
using Status = Ascii85Decoder::Status;

std::vector<std::uint8_t> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

// Four bytes become five characters, four zero bytes become "z", and a final group of n bytes
// becomes n + 1 characters. "Man is" has 6 bytes, hence 5 + 3 characters.
TEST(Ascii85, FixedVectors) {
    struct Case {
        std::vector<std::uint8_t> bytes;
        std::string text;
    } cases[] = {
        {bytes_of("test"), "FCfN8"},           {bytes_of("Man is"), "9jqo^Bla"},    {{0, 0, 0, 0}, "z"},
        {{0, 0, 0, 0, 0, 0, 0, 0, 1}, "zz!<"}, {{0xff, 0xff, 0xff, 0xff}, "s8W-!"}, {{}, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(a85_encode(c.bytes), c.text);
        EXPECT_EQ(a85_decode(c.text + "~>"), c.bytes) << c.text;
    }
}

TEST(Ascii85, NeverWritesTheEndMarkOfFormStreams) {
    // 1D 57 21 73 encodes as "*EOD*"; the encoder breaks it with a line feed, which decodes away.
    std::vector<std::uint8_t> bytes{0x1d, 0x57, 0x21, 0x73, 0x1d, 0x57, 0x21, 0x73};
    std::string text = a85_encode(bytes);
    EXPECT_EQ(text.find("*EOD*"), std::string::npos) << text;
    // Both groups are broken before their fifth character, so the mark cannot form in either one.
    EXPECT_EQ(text, "*EOD\n**EOD\n*");
    EXPECT_EQ(a85_decode(text + "~>"), bytes);
}

TEST(Ascii85, PartialGroupsOfSevenBytes) {
    std::vector<std::uint8_t> seven{1, 2, 3, 4, 5, 6, 7};
    std::string text = a85_encode(seven);
    EXPECT_EQ(text.size(), 5u + 4u);  // one full group, then 3 bytes as 4 characters
    EXPECT_EQ(a85_decode(text + "~>"), seven);
    // A single final digit carries no byte.
    EXPECT_EQ(a85_decode("FCfN8!~>"), bytes_of("test"));
}

TEST(Ascii85, RoundTripsRandomDataWithLineBreaksAndBlanks) {
    std::mt19937 rng(7);
    for (int round = 0; round < 200; ++round) {
        std::vector<std::uint8_t> data(rng() % 300);
        // Extra zeros make groups of four zero bytes, written as "z", likely enough to occur.
        // Lengths from 0 to 299 cover each size of final group.
        for (auto& b : data) b = rng() % 4 == 0 ? 0 : static_cast<std::uint8_t>(rng());
        std::string text = a85_encode(data), spread;
        for (char c : text) {
            spread += c;
            // Blanks may fall inside a group of five, but not inside "~>", which is appended
            // afterwards.
            if (rng() % 7 == 0) spread += rng() % 2 ? '\n' : ' ';
        }
        ASSERT_EQ(a85_decode(spread + "~>"), data) << round;
    }
}

TEST(Ascii85, DecoderEchoesLineFeedsAndStopsAfterTheEnd) {
    test::StringStage bytes, lines;
    Ascii85Decoder decoder(bytes, lines);
    std::string text = "FC\nfN8\n~>rest";
    std::size_t used = 0;
    EXPECT_EQ(decoder.feed(text, used), Status::done);
    // The count stops right behind "~>", so the caller can go on with the text that follows.
    EXPECT_EQ(text.substr(used), "rest");
    EXPECT_EQ(bytes.text, "test");
    // Line feeds go to the second stage, apart from the decoded bytes.
    EXPECT_EQ(lines.text, "\n\n");
}

TEST(Ascii85, DecoderKeepsItsStateAcrossFeeds) {
    test::StringStage bytes, lines;
    Ascii85Decoder decoder(bytes, lines);
    std::size_t used = 0;
    // Both the group of five characters and the end mark are split between calls here.
    EXPECT_EQ(decoder.feed("FCf", used), Status::more);
    EXPECT_EQ(decoder.feed("N8~", used), Status::more);
    EXPECT_EQ(decoder.feed(">", used), Status::done);
    EXPECT_EQ(bytes.text, "test");
}

TEST(Ascii85, Errors) {
    Status status;
    a85_decode("FCzfN8~>", &status);
    EXPECT_EQ(status, Status::z_inside_group);
    EXPECT_STREQ(Ascii85Decoder::describe(status), "Error: < Inside Ascii85");
    a85_decode("FCfN8~x", &status);
    EXPECT_EQ(status, Status::bad_tilde);
    EXPECT_STREQ(Ascii85Decoder::describe(status), "Error: ~ Inside Ascii85");
    // A lone "~" at the end of the text is an error, unlike a missing end mark: feed asks for
    // more, and end_of_text then reports the tilde.
    a85_decode("FCfN8~", &status);
    EXPECT_EQ(status, Status::bad_tilde);
    // The end of the text ends the data like "~>".
    EXPECT_EQ(a85_decode("FCfN8", &status), bytes_of("test"));
    EXPECT_EQ(status, Status::done);
}

}  // namespace
}  // namespace dotra
