// UTF-8 text of the engine input -> 16-bit code units, one per character. Pure.
#pragma once

#include <cstdint>
#include <span>

namespace dotra {

// The code unit that stands for a byte 0x80..0xBF found where a character should begin.
constexpr std::uint16_t kStrayContinuationUnit = 0xFFFD;

// Number of characters up to the terminating 0, or -1 when the text is malformed (a lead byte not
// followed by its continuation bytes, or the text ending inside a sequence).
int utf8_length(const char* text);

// Writes one code unit per character followed by a terminating 0 and returns the number of units
// written including the terminator; -1 when the text is malformed or units has too little room
// (utf8_length + 1 units are enough). Characters above U+FFFF keep their low 16 bits.
int utf8_decode(const char* text, std::span<std::uint16_t> units);

}  // namespace dotra
