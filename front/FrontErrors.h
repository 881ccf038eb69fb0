// The document model's errors, raised through the core utilities' exception family.
#pragma once

#include <cstdint>
#include <string>

namespace talvo {

// Throws InvalidPageAddressException "Invalid page address: <text>".
[[noreturn]] void throw_invalid_page_address(const std::string& text);

// value with the field startBit..stopBit replaced by bits (all ones: unset); throws TalvoException
// "BitArray - bit value overflow" when bits does not fit the field.
uint64_t set_bit_field(uint64_t value, int startBit, int stopBit, uint64_t bits);

// The message of the exception being handled (call only inside a catch block).
std::string current_exception_text();

}  // namespace talvo
