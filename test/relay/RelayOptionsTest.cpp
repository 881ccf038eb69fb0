#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "relay/RelayOptions.h"

namespace relay {
namespace {

struct OptionsCase {
    std::vector<std::string_view> args;
    std::string host;
    int port;
    std::string service;
};

// Names the case by its arguments (long ones by their length), so that test names stay readable.
void PrintTo(const OptionsCase& c, std::ostream* os) {
    *os << '[';
    for (size_t i = 0; i < c.args.size(); ++i) {
        if (i > 0) *os << ' ';
        if (c.args[i].size() > 20)
            *os << c.args[i].size() << " chars";
        else
            *os << c.args[i];
    }
    *os << ']';
}

class ParseRelayOptionsTest : public testing::TestWithParam<OptionsCase> {};

TEST_P(ParseRelayOptionsTest, ReadsPairs) {
    const OptionsCase& c = GetParam();
    const RelayOptions options = ParseRelayOptions(c.args);
    EXPECT_EQ(options.host, c.host);
    EXPECT_EQ(options.port, c.port);
    EXPECT_EQ(options.service, c.service);
}

const std::string kLong(150, 'x');

INSTANTIATE_TEST_SUITE_P(
    Table, ParseRelayOptionsTest,
    testing::Values(
        OptionsCase{{}, "127.0.0.1", 56111, "ZEZOZAZUVEVIRU"},
        OptionsCase{{"-port", "6000", "-service", "MYPEN"}, "127.0.0.1", 6000, "MYPEN"},
        OptionsCase{{"-service", "A", "-host", "10.0.0.2", "-port", "1"}, "10.0.0.2", 1, "A"},
        // An unknown option is skipped with the argument after it.
        OptionsCase{{"-x", "5", "-port", "7000"}, "127.0.0.1", 7000, "ZEZOZAZUVEVIRU"},
        OptionsCase{{"-x", "-port", "7000"}, "127.0.0.1", 56111, "ZEZOZAZUVEVIRU"},
        // Options compare exactly.
        OptionsCase{{"-PORT", "7000", "--port", "8"}, "127.0.0.1", 56111, "ZEZOZAZUVEVIRU"},
        // An option without a value is ignored.
        OptionsCase{{"-service", "B", "-port"}, "127.0.0.1", 56111, "B"},
        OptionsCase{{"-port", "abc"}, "127.0.0.1", 0, "ZEZOZAZUVEVIRU"},
        OptionsCase{{"-host", kLong, "-service", kLong}, std::string(99, 'x'), 56111, std::string(99, 'x')}));

TEST(ReadDecimalTest, ReadsLikeTheCLibrary) {
    const std::vector<std::pair<std::string_view, int>> table = {
        {"56111", 56111},
        {"  42", 42},
        {"+7", 7},
        {"-3", -3},
        {"12abc", 12},
        {"abc", 0},
        {"", 0},
        {"-", 0},
        {"99999999999999999999", 2147483647},
        {"-99999999999999999999", -2147483647 - 1},
    };
    for (const auto& [text, value] : table) EXPECT_EQ(ReadDecimal(text), value) << text;
}

TEST(TrayTipTest, JoinsServiceAndPortWithinItsCapacity) {
    EXPECT_EQ(TrayTip(RelayOptions{}), "ZEZOZAZUVEVIRU->56111");
    RelayOptions options;
    options.service = std::string(99, 's');
    options.port = 6000;
    EXPECT_EQ(TrayTip(options), std::string(63, 's'));
    options.service = std::string(58, 's');
    EXPECT_EQ(TrayTip(options), std::string(58, 's') + "->600");
}

TEST(ConsoleTitleTest, NamesServiceHostAndPort) {
    RelayOptions options;
    options.port = 6000;
    options.service = "MYPEN";
    EXPECT_EQ(ConsoleTitle(options), "ServiceName: MYPEN  Address: 127.0.0.1  Port: 6000");
}

TEST(IsDottedIpv4Test, AcceptsOnlyDottedQuads) {
    EXPECT_TRUE(IsDottedIpv4("127.0.0.1"));
    EXPECT_TRUE(IsDottedIpv4("10.20.30.40"));
    for (const char* bad : {"", "localhost", "256.1.1.1", "1.2.3", "::1", "1.2.3.4 "})
        EXPECT_FALSE(IsDottedIpv4(bad)) << bad;
}

}  // namespace
}  // namespace relay
