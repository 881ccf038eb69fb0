/*
 * Checks the reading of the command line and the texts made from its result. ParseCommandLine
 * turns a list of arguments into an action, with options when the program is to run and a message
 * when the arguments are wrong; tables of argument lists cover each outcome. The other tests take
 * the helpers one by one: the lenient number reader, the tray tip with its limited length, the
 * console title and the check for dotted addresses.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "relay/RelayOptions.h"

namespace relay {
namespace {

// A command line and the options it must give; what args leaves out is expected at its default.
// The views own no text, so they may only point at literals or at strings that live as long as the
// cases.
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

class ParseCommandLineTest : public testing::TestWithParam<OptionsCase> {};

TEST_P(ParseCommandLineTest, ReadsPairs) {
    const OptionsCase& c = GetParam();
    const CommandLine line = ParseCommandLine(c.args);
    // Stops at a refused command line and shows its error, since the options are only of interest
    // when the action is kRun.
    ASSERT_EQ(line.action, CommandLine::Action::kRun) << line.error;
    EXPECT_EQ(line.options.host, c.host);
    EXPECT_EQ(line.options.port, c.port);
    EXPECT_EQ(line.options.service, c.service);
}

// Longer than the 99 characters that are kept of a service name. It stands at namespace scope
// because a case holds only a view of it.
const std::string kLong(150, 'x');

INSTANTIATE_TEST_SUITE_P(
    Table, ParseCommandLineTest,
    testing::Values(
        OptionsCase{{}, "127.0.0.1", 56111, "ZEZOZAZUVEVIRU"},
        OptionsCase{{"-port", "6000", "-service", "MYPEN"}, "127.0.0.1", 6000, "MYPEN"},
        OptionsCase{{"-service", "A", "-host", "10.0.0.2", "-port", "1"}, "10.0.0.2", 1, "A"},
        // A value is whatever follows its option, even when it looks like an option.
        OptionsCase{{"-service", "-port", "-port", "7"}, "127.0.0.1", 7, "-port"},
        OptionsCase{{"-port", "65535", "-service", kLong}, "127.0.0.1", 65535, std::string(99, 'x')},
        // A name is resolved to its address once, at the start.
        OptionsCase{{"-host", "localhost", "-port", "6000"}, "127.0.0.1", 6000, "ZEZOZAZUVEVIRU"}));

TEST(CommandLineTest, HelpAndVersionWinWhereverTheyStand) {
    // Help wins even over a mistake: "-x" alone is an unknown option, yet "-x --help" asks for
    // help.
    const std::vector<std::pair<std::vector<std::string_view>, CommandLine::Action>> table = {
        {{"--help"}, CommandLine::Action::kHelp},
        {{"-h"}, CommandLine::Action::kHelp},
        {{"-port", "6000", "--help"}, CommandLine::Action::kHelp},
        {{"-x", "--help"}, CommandLine::Action::kHelp},
        {{"--version"}, CommandLine::Action::kVersion},
        {{"-service", "A", "--version"}, CommandLine::Action::kVersion},
    };
    for (const auto& [args, action] : table) EXPECT_EQ(ParseCommandLine(args).action, action) << args[0];
    EXPECT_NE(UsageText().find("Usage: BtBridge [-host ADDRESS] [-port PORT] [-service NAME]\n"),
              std::string::npos);
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(VersionText().rfind("BtBridge ", 0), 0u);
}

// An unknown option, a stray argument or an option without its value never goes unnoticed: the error
// names it, and the nearest option when one is close.
TEST(CommandLineTest, MistakesAreErrorsThatNameThem) {
    // The first mistake is the one reported: after "-x" nothing is said of the stray "5". Wrong
    // case, an extra dash or swapped letters bring a suggestion, while "-resolution" is too far
    // from every option to get one.
    const std::vector<std::pair<std::vector<std::string_view>, std::string>> table = {
        {{"-x", "5", "-port", "7000"}, "unknown option '-x'"},
        {{"-PORT", "7000"}, "unknown option '-PORT' (did you mean '-port'?)"},
        {{"--port", "8"}, "unknown option '--port' (did you mean '-port'?)"},
        {{"-hots", "10.0.0.1"}, "unknown option '-hots' (did you mean '-host'?)"},
        {{"-servcie", "PEN"}, "unknown option '-servcie' (did you mean '-service'?)"},
        {{"--verison"}, "unknown option '--verison' (did you mean '--version'?)"},
        {{"-port", "1", "-resolution", "300"}, "unknown option '-resolution'"},
        {{"6000"}, "unexpected argument '6000'"},
        {{std::string_view("-portttttttttttttttttttt")}, "unknown option '-portttttttttttttttttttt'"},
        {{"-service", "B", "-port"}, "option '-port' needs a value"},
        {{"-host"}, "option '-host' needs a value"},
        // A port is a number of 1 to 65535, a host an address or a name that resolves: else nothing
        // could ever be relayed.
        {{"-port", "abc"}, "-port abc: a TCP port is a decimal number from 1 to 65535"},
        {{"-port", "12x"}, "-port 12x: a TCP port is a decimal number from 1 to 65535"},
        {{"-port", "0"}, "-port 0: a TCP port is a decimal number from 1 to 65535"},
        {{"-port", "70000"}, "-port 70000: a TCP port is a decimal number from 1 to 65535"},
        {{"-port", "-1"}, "-port -1: a TCP port is a decimal number from 1 to 65535"},
    };
    for (const auto& [args, error] : table) {
        const CommandLine line = ParseCommandLine(args);
        EXPECT_EQ(line.action, CommandLine::Action::kUsageError) << error;
        EXPECT_EQ(line.error, error);
    }
}

TEST(CommandLineTest, HostsThatDoNotResolveAreErrors) {
    // A name in the reserved domain "invalid", a text with spaces, and a dotted form whose last
    // part is above 255.
    for (std::string_view host : {"pens.invalid", "no such host", "10.0.0.256"}) {
        const CommandLine line = ParseCommandLine(std::vector<std::string_view>{"-host", host});
        EXPECT_EQ(line.action, CommandLine::Action::kUsageError) << host;
        // Only the beginning is compared, up to the opening bracket; the text after it is left
        // open.
        EXPECT_EQ(line.error.rfind(
                      "-host " + std::string(host) + ": not a dotted IPv4 address, nor a name with one (", 0),
                  0u)
            << line.error;
    }
}

TEST(ReadDecimalTest, ReadsLikeTheCLibrary) {
    // Leading blanks and a sign are accepted, reading stops at the first character that is no
    // digit, and a text without digits gives 0. Numbers beyond the range of int end at its limits.
    // The -port option is stricter and refuses "12x" instead of taking 12.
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
    // A tip holds 63 characters. A name of 99 fills it and leaves no room for the port; one of 58
    // leaves five, so "->6000" loses its last digit.
    EXPECT_EQ(TrayTip(options), std::string(63, 's'));
    options.service = std::string(58, 's');
    EXPECT_EQ(TrayTip(options), std::string(58, 's') + "->600");
}

TEST(ConsoleTitleTest, NamesServiceHostAndPort) {
    RelayOptions options;
    options.port = 6000;
    options.service = "MYPEN";
    // The host was not set, so the title shows the default address.
    EXPECT_EQ(ConsoleTitle(options), "ServiceName: MYPEN  Address: 127.0.0.1  Port: 6000");
}

TEST(IsDottedIpv4Test, AcceptsOnlyDottedQuads) {
    EXPECT_TRUE(IsDottedIpv4("127.0.0.1"));
    EXPECT_TRUE(IsDottedIpv4("10.20.30.40"));
    // Nothing is resolved or trimmed here: "localhost" is refused although -host accepts it, and
    // so is an address with a blank after it.
    for (const char* bad : {"", "localhost", "256.1.1.1", "1.2.3", "::1", "1.2.3.4 "})
        EXPECT_FALSE(IsDottedIpv4(bad)) << bad;
}

}  // namespace
}  // namespace relay
