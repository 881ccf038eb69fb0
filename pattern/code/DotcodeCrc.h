// CRC-16/X-25: reflected polynomial 0x8408, initial value 0xFFFF, final XOR 0xFFFF.
#pragma once

#include <cstdint>
#include <span>

namespace dotra {

std::uint16_t crc16_x25(std::span<const std::uint8_t> bytes);

}  // namespace dotra
