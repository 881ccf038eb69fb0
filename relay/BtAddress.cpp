/*
 * Turns Bluetooth addresses into text and text back into 64-bit values. Both public readers end in
 * one strict parser and differ only in the separator and, for a BlueZ path, in the prefix removed
 * first; malformed input gives nullopt.
 */
#include "relay/BtAddress.h"

#include <cstdio>

namespace relay {

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Six two-digit hex bytes separated by `separator`.
std::optional<BtAddress> ParseBytes(std::string_view text, char separator) {
    // Six pairs and five separators make 17 characters, which keeps the fixed offsets below in
    // range.
    if (text.size() != 17) return std::nullopt;
    BtAddress address = 0;
    for (size_t i = 0; i < 6; ++i) {
        const int high = HexDigit(text[i * 3]);
        const int low = HexDigit(text[i * 3 + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        // Nothing follows the last pair: index 17 would lie past the end.
        if (i < 5 && text[i * 3 + 2] != separator) return std::nullopt;
        // Earlier bytes move up by eight bits, so 0a followed by 1b gives 0x0a1b, and the first
        // byte ends in bits 40 to 47.
        address = (address << 8) | static_cast<BtAddress>(high * 16 + low);
    }
    return address;
}

}  // namespace

std::string BtAddressText(BtAddress address) {
    char text[32];
    std::snprintf(
        text, sizeof text, "(%02x:%02x:%02x:%02x:%02x:%02x)", static_cast<unsigned>((address >> 40) & 0xff),
        static_cast<unsigned>((address >> 32) & 0xff), static_cast<unsigned>((address >> 24) & 0xff),
        static_cast<unsigned>((address >> 16) & 0xff), static_cast<unsigned>((address >> 8) & 0xff),
        static_cast<unsigned>(address & 0xff));
    return text;
}

std::optional<BtAddress> ParseBtAddress(std::string_view text) { return ParseBytes(text, ':'); }

std::optional<BtAddress> BtAddressFromDevicePath(std::string_view path) {
    const size_t slash = path.rfind('/');
    std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (!last.starts_with("dev_")) return std::nullopt;
    return ParseBytes(last.substr(4), '_');
}

}  // namespace relay
