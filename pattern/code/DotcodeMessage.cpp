/*
 * Turns data bytes into the base-61 digits of a strip. dotcode_digits leads: it has
 * dotcode_byte_stream frame the data, converts each block to digits, and except for raw appends
 * the symbols from dotcode_parity as digit pairs. dotcode_digit_count works out the same length
 * without building anything, so the padding rules in both must change together.
 */
#include "pattern/code/DotcodeMessage.h"

#include <algorithm>
#include <stdexcept>

#include "pattern/code/DotcodeCrc.h"
#include "pattern/code/ReedSolomon.h"

namespace dotra {

namespace {

constexpr DotcodeField kField{};
static_assert(kField.generator_is_primitive(), "7 generates the multiplicative group of GF(3719)");

// Generators for 10, 20 and 30 parity symbols.
constexpr auto kGenerator10 = rs_generator<10>(kField);
constexpr auto kGenerator20 = rs_generator<20>(kField);
constexpr auto kGenerator30 = rs_generator<30>(kField);

std::span<const int> generator_of(DotcodeEncoding e) {
    switch (e) {
        case DotcodeEncoding::ecc5: return kGenerator10;
        case DotcodeEncoding::ecc10: return kGenerator20;
        case DotcodeEncoding::ecc15: return kGenerator30;
        case DotcodeEncoding::raw: break;
    }
    throw std::invalid_argument("dotcode_parity: raw strips have no parity");
}

}  // namespace

const DotcodeField& dotcode_field() { return kField; }

std::optional<DotcodeEncoding> dotcode_encoding_named(std::string_view name) {
    // Names come from dotcode_encoding_name, so a new encoding needs an entry in this list and a
    // case there.
    for (const DotcodeEncoding e :
         {DotcodeEncoding::raw, DotcodeEncoding::ecc5, DotcodeEncoding::ecc10, DotcodeEncoding::ecc15})
        if (name == dotcode_encoding_name(e)) return e;
    return std::nullopt;
}

const char* dotcode_encoding_name(DotcodeEncoding e) {
    switch (e) {
        case DotcodeEncoding::raw: return "raw";
        case DotcodeEncoding::ecc5: return "ecc5";
        case DotcodeEncoding::ecc10: return "ecc10";
        case DotcodeEncoding::ecc15: return "ecc15";
    }
    return "raw";
}

long long dotcode_digit_count(long long data_bytes, DotcodeEncoding e) {
    long long digits = kDotcodeBlockDigits * dotcode_block_count(data_bytes);
    if (e == DotcodeEncoding::raw) return digits;
    // One data byte at ecc10: 7 digits, 1 to make them even and 40 for the parity give 48, rounded
    // up to 49 below.
    digits += digits % 2 + 2 * dotcode_parity_symbols(e);
    return (digits + kDotcodeBlockDigits - 1) / kDotcodeBlockDigits * kDotcodeBlockDigits;
}

std::vector<std::uint8_t> dotcode_byte_stream(std::span<const std::uint8_t> data, std::uint8_t msgtype) {
    if (data.empty()) throw std::invalid_argument("dotcode_byte_stream: no data bytes");
    const std::size_t n = data.size();
    // Three data bytes and the 4 header bytes make 7, so p is 3. The outer remainder turns 5 into
    // 0 when the blocks are already full.
    const std::size_t p = (kDotcodeBlockBytes - (n + 4) % kDotcodeBlockBytes) % kDotcodeBlockBytes;
    std::vector<std::uint8_t> stream(4 + n + p, 0x20);
    stream[2] = msgtype;
    stream[3] = static_cast<std::uint8_t>(p);
    std::copy(data.begin(), data.end(), stream.begin() + 4);
    // The checksum runs backwards, from the last byte down to msgtype.
    const std::vector<std::uint8_t> reversed(stream.rbegin(), stream.rend() - 2);
    // The two checksum bytes are left out of the reversed copy, so they can be filled in
    // afterwards.
    const std::uint16_t crc = crc16_x25(reversed);
    stream[0] = static_cast<std::uint8_t>(crc >> 8);
    stream[1] = static_cast<std::uint8_t>(crc & 0xFF);
    return stream;
}

std::vector<int> dotcode_parity(std::span<const int> symbols, DotcodeEncoding e) {
    const std::span<const int> generator = generator_of(e);
    // A generator for 10 parity symbols has 11 coefficients.
    std::vector<int> parity(generator.size() - 1);
    rs_parity<DotcodeField>(generator, symbols, parity);
    return parity;
}

std::vector<std::uint8_t> dotcode_digits(std::span<const std::uint8_t> data, std::uint8_t msgtype,
                                         DotcodeEncoding e) {
    const std::vector<std::uint8_t> stream = dotcode_byte_stream(data, msgtype);
    std::vector<std::uint8_t> digits;
    digits.reserve(static_cast<std::size_t>(dotcode_digit_count(static_cast<long long>(data.size()), e)));
    for (std::size_t b = 0; b < stream.size(); b += kDotcodeBlockBytes) {
        std::uint64_t value = 0;
        // Starts at the last byte so that stream[b] ends up lowest.
        for (int i = kDotcodeBlockBytes - 1; i >= 0; --i) value = value << 8 | stream[b + i];
        // Seven digits hold any block, as 61^7 is about 3.14e12 and 2^40 about 1.10e12. High zeros
        // are written too, which keeps every block at 7 digits.
        for (int i = 0; i < kDotcodeBlockDigits; ++i, value /= kDotcodeDigitBase)
            digits.push_back(static_cast<std::uint8_t>(value % kDotcodeDigitBase));
    }
    if (e == DotcodeEncoding::raw) return digits;
    // An odd number of blocks gives an odd number of digits; the zero completes the last pair.
    if (digits.size() % 2) digits.push_back(0);
    std::vector<int> symbols(digits.size() / 2);
    for (std::size_t i = 0; i < symbols.size(); ++i)
        symbols[i] = digits[2 * i] + kDotcodeDigitBase * digits[2 * i + 1];
    for (const int s : dotcode_parity(symbols, e)) {
        // Low digit first, as in the data pairs. The largest symbol, 3718, splits into 58 and 60,
        // so two digits are enough.
        digits.push_back(static_cast<std::uint8_t>(s % kDotcodeDigitBase));
        digits.push_back(static_cast<std::uint8_t>(s / kDotcodeDigitBase));
    }
    while (digits.size() % kDotcodeBlockDigits) digits.push_back(0);
    return digits;
}

}  // namespace dotra
