#include "commands/graphics/Utf8.h"

#include <cstddef>

namespace dotra {

namespace {

// Continuation bytes that follow a lead byte: the leading 1 bits after the first one.
int continuation_count(unsigned char lead) {
    int count = 0;
    for (unsigned bit = 0x40; bit != 0 && (lead & bit); bit >>= 1) ++count;
    return count;
}

// Reads the character at p; returns the bytes it takes, or 0 when it is malformed.
std::size_t read_character(const unsigned char* p, std::uint16_t& unit) {
    unsigned char lead = p[0];
    if (lead < 0x80) {
        unit = lead;
        return 1;
    }
    int more = continuation_count(lead);
    if (more == 0) {  // a continuation byte where a character begins
        unit = kStrayContinuationUnit;
        return 1;
    }
    std::uint32_t value = lead & (0x3Fu >> more);
    for (int i = 1; i <= more; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;  // also the terminating 0
        value = value << 6 | (p[i] & 0x3Fu);
    }
    unit = static_cast<std::uint16_t>(value);
    return static_cast<std::size_t>(more) + 1;
}

}  // namespace

int utf8_length(const char* text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    int count = 0;
    std::uint16_t unit;
    while (*p) {
        std::size_t size = read_character(p, unit);
        if (size == 0) return -1;
        p += size;
        ++count;
    }
    return count;
}

int utf8_decode(const char* text, std::span<std::uint16_t> units) {
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    std::size_t n = 0;
    while (*p) {
        if (n + 1 >= units.size()) return -1;
        std::size_t size = read_character(p, units[n]);
        if (size == 0) return -1;
        p += size;
        ++n;
    }
    if (units.empty()) return -1;
    units[n] = 0;
    return static_cast<int>(n + 1);
}

}  // namespace dotra
