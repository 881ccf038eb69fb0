// The relay's run settings from its command line: pairs of an option and a value in any order, and the
// program's own --help and --version.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace relay {

// Capacity of the host and service texts; longer values are cut.
inline constexpr size_t kHostMax = 99;
inline constexpr size_t kServiceNameMax = 99;
// Capacity of the tray tip.
inline constexpr size_t kTipMax = 63;

struct RelayOptions {
    std::string host = "127.0.0.1";
    int port = 56111;
    std::string service = "ZEZOZAZUVEVIRU";
};

// What the command line asks for.
struct CommandLine {
    enum class Action { kRun, kHelp, kVersion, kUsageError };
    Action action = Action::kRun;
    RelayOptions options;
    // For kUsageError: what is wrong, naming the argument (and the nearest option, when one is close).
    std::string error;
};

// Reads the arguments (without the program name): -host, -port and -service, each followed by its
// value, in any order, compared exactly; --help or -h, and --version, anywhere. Any other argument, and
// an option without its value, is a usage error, so that a mistyped option never goes unnoticed.
CommandLine ParseCommandLine(std::span<const std::string_view> args);

// The text of --help and of --version.
std::string UsageText();
std::string VersionText();

// A decimal number as the C library reads it: leading blanks, an optional sign, digits; 0 when there are
// none. Values beyond the range of int are clamped.
int ReadDecimal(std::string_view text);

// The dotted IPv4 address of a host: the text itself when it is one, else the first IPv4 address the
// name resolves to (the hosts file, then DNS); nothing, with the reason in error, when it has none.
std::optional<std::string> ResolveHost(const std::string& host, std::string& error);

// "service->port", cut to the tip capacity.
std::string TrayTip(const RelayOptions& options);
// The debug console's title.
std::string ConsoleTitle(const RelayOptions& options);
// True when the host is a dotted IPv4 address.
bool IsDottedIpv4(const std::string& host);

}  // namespace relay
