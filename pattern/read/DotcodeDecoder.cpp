/*
 * Turns base-61 digits into a checked message. read_dotcode takes digits and encoding from the
 * strip reader and hands them to decode_dotcode_digits, which goes straight to the bytes for a raw
 * strip and through Reed-Solomon correction otherwise. Both ways end in bytes_of, whose checks of
 * block range, filler and CRC decide acceptance. The corrected path also uses that verdict to
 * choose between digit pairs the parity cannot tell apart. A failed reading carries a status but
 * no data.
 */
#include "pattern/read/DotcodeDecoder.h"

#include <algorithm>
#include <optional>

#include "pattern/code/DotcodeCrc.h"

namespace dotra {

namespace {

// Each one doubles the tries, so 4 caps them at 16.
constexpr int kMaxAmbiguous = 4;  // corrected symbols whose two-digit form is tried both ways

DotcodeMessageReading failure(DotcodeReadStatus status) {
    DotcodeMessageReading r;
    r.status = status;
    return r;
}

// The stream's bytes from complete digits, checked.
DotcodeMessageReading bytes_of(std::span<const int> digits, long long blocks) {
    // Needs known digits and at least one block: a -1 would wrap in the unsigned sum, and
    // stream[3] must exist.
    std::vector<std::uint8_t> stream;
    for (long long b = 0; b < blocks; ++b) {
        std::uint64_t value = 0;
        for (int i = kDotcodeBlockDigits - 1; i >= 0; --i)
            value = value * kDotcodeDigitBase +
                    static_cast<std::uint64_t>(digits[static_cast<std::size_t>(b * kDotcodeBlockDigits + i)]);
        // Seven base-61 digits reach about 3.14e12 but 40 bits only about 1.10e12, so some digit
        // groups match no block.
        if (value >> 40) return failure(DotcodeReadStatus::bad_stream);
        for (int i = 0; i < kDotcodeBlockBytes; ++i)
            stream.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
    // Bytes 0 and 1 hold the CRC, 2 the message type, 3 the filler count. Two blocks with p = 3
    // leave 10 - 4 - 3 = 3 data bytes; a single block allows only p = 0.
    const int p = stream[3];
    const long long n = static_cast<long long>(stream.size()) - 4 - p;
    if (p > 4 || n < 1) return failure(DotcodeReadStatus::bad_stream);
    for (long long i = 4 + n; i < static_cast<long long>(stream.size()); ++i)
        if (stream[static_cast<std::size_t>(i)] != 0x20) return failure(DotcodeReadStatus::bad_stream);
    // The CRC runs from the last byte back to the message type, filler included; rend() - 2 leaves
    // out the stored CRC.
    const std::vector<std::uint8_t> reversed(stream.rbegin(), stream.rend() - 2);
    if (crc16_x25(reversed) != (stream[0] << 8 | stream[1])) return failure(DotcodeReadStatus::bad_checksum);
    DotcodeMessageReading r;
    r.status = DotcodeReadStatus::ok;
    r.msgtype = stream[2];
    r.data.assign(stream.begin() + 4, stream.begin() + 4 + n);
    return r;
}

DotcodeMessageReading decode_raw(std::span<const int> digits) {
    for (const int d : digits)
        if (d == kUnknownDigit) return failure(DotcodeReadStatus::too_damaged);
    return bytes_of(digits, static_cast<long long>(digits.size()) / kDotcodeBlockDigits);
}

DotcodeMessageReading decode_corrected(std::span<const int> digits, DotcodeEncoding e) {
    const int r = dotcode_parity_symbols(e);
    const long long blocks =
        static_cast<long long>(digits.size()) / kDotcodeBlockDigits - 3 * dotcode_level(e);
    if (blocks < 1) return failure(DotcodeReadStatus::bad_length);
    const long long data_digits = blocks * kDotcodeBlockDigits;
    // Rounds up to whole symbols: 3 blocks give 21 digits and k = 11, the last symbol pairing
    // digit 20 with the even-up digit.
    const long long k = (data_digits + 1) / 2;
    // Symbols and erasures; a parity symbol of 3719 or 3720 cannot occur and counts as unread.
    std::vector<int> word(static_cast<std::size_t>(k + r));
    std::vector<int> raw(word.size());
    std::vector<int> erasures;
    for (long long q = 0; q < k + r; ++q) {
        const long long first = 2 * q;  // the parity digits follow the even-up digit
        const int d0 = digits[static_cast<std::size_t>(first)],
                  d1 = digits[static_cast<std::size_t>(first + 1)];
        const int value = d0 + kDotcodeDigitBase * d1;
        // One unread digit loses the whole symbol, which stays 0 in word and is listed by
        // position.
        if (d0 == kUnknownDigit || d1 == kUnknownDigit || (q >= k && value >= DotcodeField::kSize)) {
            erasures.push_back(static_cast<int>(q));
            continue;
        }
        // raw keeps 3720 where word holds 1, so a data symbol that needs no repair gets its exact
        // digits back.
        raw[static_cast<std::size_t>(q)] = value;
        word[static_cast<std::size_t>(q)] = DotcodeField::reduce(value);
    }
    std::vector<int> corrected = word;
    const auto correction = rs_correct(dotcode_field(), std::span<int>(corrected), r, erasures);
    if (!correction) return failure(DotcodeReadStatus::too_damaged);

    // Data symbols the parity restored: a value of 0 or 1 may stand for 3719 or 3720.
    std::vector<long long> ambiguous;
    for (long long q = 0; q < k; ++q) {
        const std::size_t i = static_cast<std::size_t>(q);
        // An erased symbol restored to 0 equals its placeholder in word, so the erasure list must
        // be searched too.
        const bool restored =
            corrected[i] != word[i] || std::find(erasures.begin(), erasures.end(), q) != erasures.end();
        raw[i] = restored ? corrected[i] : raw[i];
        if (restored && corrected[i] <= 1) ambiguous.push_back(q);
    }
    if (ambiguous.size() > kMaxAmbiguous) ambiguous.resize(kMaxAmbiguous);
    DotcodeMessageReading best = failure(DotcodeReadStatus::bad_stream);
    // Mask 0 tries the low forms first. A set bit turns 1 (digits 1, 0) into 3720 (digits 60, 60);
    // the first stream to pass bytes_of wins.
    for (unsigned mask = 0; mask < (1u << ambiguous.size()); ++mask) {
        std::vector<int> symbols(raw.begin(), raw.begin() + k);
        for (std::size_t a = 0; a < ambiguous.size(); ++a)
            if (mask >> a & 1) symbols[static_cast<std::size_t>(ambiguous[a])] += DotcodeField::kSize;
        std::vector<int> data(static_cast<std::size_t>(2 * k));
        for (long long q = 0; q < k; ++q) {
            data[static_cast<std::size_t>(2 * q)] = symbols[static_cast<std::size_t>(q)] % kDotcodeDigitBase;
            data[static_cast<std::size_t>(2 * q + 1)] =
                symbols[static_cast<std::size_t>(q)] / kDotcodeDigitBase;
        }
        if (data_digits % 2 && data.back() != 0) continue;  // the even-up digit is always 0
        DotcodeMessageReading reading = bytes_of(data, blocks);
        if (reading.ok()) {
            reading.correction = *correction;
            return reading;
        }
        // If no try passes, the status of the last one checked is reported.
        best = reading;
    }
    return best;
}

}  // namespace

const char* dotcode_read_status_name(DotcodeReadStatus status) {
    switch (status) {
        case DotcodeReadStatus::ok: return "ok";
        case DotcodeReadStatus::no_strip: return "no strip";
        case DotcodeReadStatus::bad_length: return "bad length";
        case DotcodeReadStatus::too_damaged: return "too damaged";
        case DotcodeReadStatus::bad_stream: return "bad stream";
        case DotcodeReadStatus::bad_checksum: return "bad checksum";
    }
    return "?";
}

DotcodeMessageReading decode_dotcode_digits(std::span<const int> digits, DotcodeEncoding e) {
    if (digits.empty() || digits.size() % kDotcodeBlockDigits) return failure(DotcodeReadStatus::bad_length);
    DotcodeMessageReading reading =
        e == DotcodeEncoding::raw ? decode_raw(digits) : decode_corrected(digits, e);
    // Set on failure too, so a damaged strip still reports its encoding.
    reading.encoding = e;
    return reading;
}

DotcodeMessageReading read_dotcode(const std::vector<std::string>& rows) {
    const auto strip = read_dotcode_strip(rows);
    if (!strip) return failure(DotcodeReadStatus::no_strip);
    DotcodeMessageReading reading = decode_dotcode_digits(strip->digits, strip->encoding);
    reading.vertical = strip->vertical;
    return reading;
}

}  // namespace dotra
