/*
 * Turns the command-line arguments into run settings, or into a request for help, the version or
 * an error text. ParseCommandLine() first looks for help and version, then walks the option-value
 * pairs, resolving the host and range-checking the port as it goes; the first mistake ends it. The
 * host is stored as a dotted address, so ConsoleTitle() shows the resolved address and not the
 * name typed. The functions share no state beyond the values passed to them.
 */
#include "relay/RelayOptions.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <iterator>
#include <vector>

namespace relay {

namespace {

constexpr std::string_view kValueOptions[] = {"-host", "-port", "-service"};
// The options a mistyped argument is compared with.
constexpr std::string_view kKnownOptions[] = {"-host", "-port", "-service", "--help", "--version"};

// Edit distance between two short texts (insertions, deletions, substitutions, swaps of neighbours).
size_t Distance(std::string_view a, std::string_view b) {
    // d[i][j] is the distance between the first i characters of a and the first j of b; the extra
    // row and column stand for the empty prefix.
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            // Two swapped neighbours cost 1 instead of 2 substitutions: "prot" against "port"
            // reaches d[3][3] = d[1][1] + 1 = 1.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[a.size()][b.size()];
}

// An option's name without its leading dashes, in lower case.
std::string BareName(std::string_view text) {
    // For text of dashes alone find_first_not_of gives npos; the min turns that into the size, so
    // substr yields an empty text instead of throwing.
    std::string out;
    for (char c : text.substr(std::min(text.find_first_not_of('-'), text.size())))
        out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The option the argument most likely meant, compared by their bare names; empty when none is close.
std::string_view NearestOption(std::string_view argument) {
    // A long argument is no typo of a short option (and would make the comparison costly).
    if (argument.size() > 20) return {};
    const std::string wanted = BareName(argument);
    std::string_view best;
    // One more than the largest distance accepted, so up to 2 edits count as close; on a tie the
    // option listed first stays, as the test below is strict.
    size_t bestDistance = 3;
    for (std::string_view option : kKnownOptions) {
        const size_t d = Distance(wanted, BareName(option));
        if (d < bestDistance) {
            best = option;
            bestDistance = d;
        }
    }
    return best;
}

CommandLine Asking(CommandLine::Action action, std::string error = {}) {
    CommandLine line;
    line.action = action;
    line.error = std::move(error);
    return line;
}

CommandLine UsageError(std::string text) { return Asking(CommandLine::Action::kUsageError, std::move(text)); }

}  // namespace

CommandLine ParseCommandLine(std::span<const std::string_view> args) {
    // --help and --version win wherever they stand, even after a mistake.
    for (std::string_view arg : args) {
        if (arg == "--help" || arg == "-h") return Asking(CommandLine::Action::kHelp);
        if (arg == "--version") return Asking(CommandLine::Action::kVersion);
    }
    CommandLine line;
    RelayOptions& options = line.options;
    // Even positions hold options, odd ones values. A value is taken as it stands, so "-service
    // -port" names the service "-port"; when an option is repeated, the last one wins.
    for (size_t i = 0; i < args.size(); i += 2) {
        const std::string option(args[i]);
        const bool known =
            std::find(std::begin(kValueOptions), std::end(kValueOptions), args[i]) != std::end(kValueOptions);
        if (!known) {
            const std::string_view nearest = NearestOption(args[i]);
            std::string text =
                (option.starts_with("-") ? "unknown option '" : "unexpected argument '") + option + "'";
            if (!nearest.empty()) text += " (did you mean '" + std::string(nearest) + "'?)";
            return UsageError(text);
        }
        if (i + 1 >= args.size()) return UsageError("option '" + option + "' needs a value");
        const std::string_view value = args[i + 1];
        if (option == "-host") {
            std::string error;
            // The value is cut before it is resolved, but the error text quotes it in full. A name
            // lookup may block here.
            const std::optional<std::string> address =
                ResolveHost(std::string(value.substr(0, kHostMax)), error);
            if (!address) return UsageError("-host " + std::string(value) + ": " + error);
            options.host = *address;
        } else if (option == "-port") {
            // ReadDecimal() would accept blanks, signs and trailing text, so the digits are
            // checked first: "80x" and "+80" become 0 and fail the range test, while "00080" is
            // 80.
            const bool digits =
                !value.empty() && value.size() <= 5 && std::all_of(value.begin(), value.end(), [](char c) {
                    return std::isdigit(static_cast<unsigned char>(c));
                });
            const int port = digits ? ReadDecimal(value) : 0;
            if (port < 1 || port > 65535)
                return UsageError("-port " + std::string(value) +
                                  ": a TCP port is a decimal number from 1 to 65535");
            options.port = port;
        } else {
            options.service = std::string(value.substr(0, kServiceNameMax));
        }
    }
    return line;
}

// The defaults shown here are plain text, so they must be changed together with those in
// RelayOptions.
std::string UsageText() {
    return "Usage: BtBridge [-host ADDRESS] [-port PORT] [-service NAME]\n"
           "       BtBridge --help | --version\n"
           "\n"
           "Relays pens that connect over Bluetooth (serial-port profile, through BlueZ) to TCP "
           "connections,\n"
           "one per pen, on a host and port where the receiving application listens.\n"
           "\n"
           "  -host ADDRESS   IPv4 address (dotted, or a name that resolves to one) of the receiving\n"
           "                  application (default 127.0.0.1)\n"
           "  -port PORT      its TCP port, a decimal number from 1 to 65535 (default 56111)\n"
           "  -service NAME   the Bluetooth service name pens look for (default ZEZOZAZUVEVIRU)\n"
           "  -h, --help      show this text and exit\n"
           "  --version       show the version and exit\n"
           "\n"
           "The program shows a tray icon with a menu (\"Show debug\", \"Exit\"); SIGINT, SIGTERM and "
           "SIGHUP\n"
           "end it like \"Exit\". The log goes to standard error on a terminal, to the journal under "
           "systemd,\n"
           "and to syslog otherwise. See BtBridge(1).\n";
}

std::string VersionText() { return std::string("BtBridge ") + BTBRIDGE_VERSION + "\n"; }

std::optional<std::string> ResolveHost(const std::string& host, std::string& error) {
    // A dotted address skips the resolver; a short form such as "127.1" goes through it and comes
    // back as 127.0.0.1.
    if (IsDottedIpv4(host)) return host;
    // AF_INET makes the cast to sockaddr_in below valid; SOCK_STREAM keeps the same address from
    // being listed once per socket type.
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int status = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (status != 0 || !found) {
        error = std::string("not a dotted IPv4 address, nor a name with one (") +
                (status != 0 ? ::gai_strerror(status) : "no address") + ")";
        return std::nullopt;
    }
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr, text, sizeof text);
    ::freeaddrinfo(found);
    return std::string(text);
}

int ReadDecimal(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        value = value * 10 + (text[i] - '0');
        // Holding the value at INT_MAX + 1 keeps the next multiplication far from overflow and
        // leaves room for INT_MIN: "-2147483648" survives, while "2147483648" is lowered to
        // INT_MAX below.
        if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative) value = -value;
    if (value > INT_MAX) value = INT_MAX;
    return static_cast<int>(value);
}

// The default settings give "ZEZOZAZUVEVIRU->56111", 21 characters. The cut takes the end, so a
// service name of 61 or more characters leaves no room for the port.
std::string TrayTip(const RelayOptions& options) {
    return (options.service + "->" + std::to_string(options.port)).substr(0, kTipMax);
}

std::string ConsoleTitle(const RelayOptions& options) {
    return "ServiceName: " + options.service + "  Address: " + options.host +
           "  Port: " + std::to_string(options.port);
}

bool IsDottedIpv4(const std::string& host) {
    in_addr address{};
    return ::inet_pton(AF_INET, host.c_str(), &address) == 1;
}

}  // namespace relay
