/*
 * Folds whole bytes into a reflected checksum through a 256-entry table worked out at compile
 * time.
 */
#include "pattern/code/DotcodeCrc.h"

#include <array>

namespace dotra {

namespace {

constexpr std::array<std::uint16_t, 256> make_table() {
    std::array<std::uint16_t, 256> table{};
    for (unsigned b = 0; b < 256; ++b) {
        unsigned c = b;
        for (int i = 0; i < 8; ++i) c = (c & 1) ? (c >> 1) ^ 0x8408u : c >> 1;
        table[b] = static_cast<std::uint16_t>(c);
    }
    return table;
}

// CRC of every byte value, one byte at a time.
constexpr std::array<std::uint16_t, 256> kTable = make_table();

}  // namespace

std::uint16_t crc16_x25(std::span<const std::uint8_t> bytes) {
    unsigned crc = 0xFFFF;
    // The low byte of crc, XORed with the input byte, picks the entry. Empty input gives 0xFFFF ^
    // 0xFFFF = 0.
    for (const std::uint8_t b : bytes) crc = (crc >> 8) ^ kTable[(crc ^ b) & 0xFF];
    return static_cast<std::uint16_t>(crc ^ 0xFFFF);
}

}  // namespace dotra
