// The message of a dotcode strip: the byte stream with its checksum, the base-61 digits and the
// Reed-Solomon parity of the error-correcting encodings.
//
// Byte stream of n >= 1 data bytes: [CRC high, CRC low, msgtype, p, data..., p bytes 0x20], p padding
// it to whole blocks of 5. The CRC-16/X-25 runs over the stream from its last byte back to msgtype.
// Each block, a little-endian 40-bit number, gives 7 base-61 digits, least significant first. With
// error correction the digits are paired into symbols of GF(3719) (first + 61 * second), 10 parity
// symbols per level are appended as two digits each, and the stream is padded with 0 to whole groups
// of 7 digits.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "pattern/code/PrimeField.h"

namespace dotra {

// Error-correction level of a strip; its value is the level e (0..3).
enum class DotcodeEncoding { raw = 0, ecc5 = 1, ecc10 = 2, ecc15 = 3 };

constexpr int dotcode_level(DotcodeEncoding e) { return static_cast<int>(e); }
// Parity symbols appended at a level: 10 per level.
constexpr int dotcode_parity_symbols(DotcodeEncoding e) { return 10 * dotcode_level(e); }
// "raw", "ecc5", "ecc10", "ecc15" (exact names), else nothing.
std::optional<DotcodeEncoding> dotcode_encoding_named(std::string_view name);
const char* dotcode_encoding_name(DotcodeEncoding e);

constexpr int kDotcodeDigitBase = 61;
constexpr int kDotcodeBlockBytes = 5;
constexpr int kDotcodeBlockDigits = 7;
constexpr long long kDotcodeMaxDigits = 1400;  // longest digit stream a strip carries

using DotcodeField = PrimeField<3719, 7>;
const DotcodeField& dotcode_field();

// Blocks of the byte stream for n data bytes: (n + 8) div 5.
constexpr long long dotcode_block_count(long long data_bytes) {
    return (data_bytes + 8) / kDotcodeBlockBytes;
}
// Length of the digit stream (parity and padding included) for n data bytes.
long long dotcode_digit_count(long long data_bytes, DotcodeEncoding e);

// The byte stream. data must not be empty (std::invalid_argument).
std::vector<std::uint8_t> dotcode_byte_stream(std::span<const std::uint8_t> data, std::uint8_t msgtype);

// The digit stream, each digit 0..60. data must not be empty (std::invalid_argument). The length is
// dotcode_digit_count(data.size(), e); the caller decides what to do with streams over kDotcodeMaxDigits.
std::vector<std::uint8_t> dotcode_digits(std::span<const std::uint8_t> data, std::uint8_t msgtype,
                                         DotcodeEncoding e);

// The 10e parity symbols of the data symbols (values 0..3720, reduced modulo 3719), each 0..3718.
// Uses the generator of the level computed at compile time. e must not be raw.
std::vector<int> dotcode_parity(std::span<const int> symbols, DotcodeEncoding e);

}  // namespace dotra
