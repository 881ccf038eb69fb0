#include "relay/RelayOptions.h"

#include <arpa/inet.h>

#include <cctype>
#include <climits>

#include "relay/RelayLog.h"

namespace relay {

RelayOptions ParseRelayOptions(std::span<const std::string_view> args) {
    RelayOptions options;
    for (size_t i = 0; i + 1 < args.size(); i += 2) {
        const std::string_view option = args[i];
        const std::string_view value = args[i + 1];
        if (option == "-host") {
            options.host = std::string(value.substr(0, kHostMax));
        } else if (option == "-port") {
            options.port = ReadDecimal(value);
        } else if (option == "-service") {
            options.service = std::string(value.substr(0, kServiceNameMax));
        } else {
            Log(kLogApplication, "ComSocketMainThread() - wrong format of argument");
        }
    }
    return options;
}

int ReadDecimal(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative) value = -value;
    if (value > INT_MAX) value = INT_MAX;
    return static_cast<int>(value);
}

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
