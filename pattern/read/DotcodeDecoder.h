// Decoding of a dotcode message as a pen does it: the digits of a strip, Reed-Solomon correction of
// damaged and unread symbols, the blocks of the byte stream and its checksum. A message is accepted
// only when the corrected stream is well formed and its CRC matches; everything else is reported as
// damage, never as a message.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "pattern/read/DotcodeStripReader.h"
#include "pattern/read/ReedSolomonDecoder.h"

namespace dotra {

enum class DotcodeReadStatus {
    ok,
    no_strip,      // no orientation gave a header (or the rectangle is too small)
    bad_length,    // the digit count fits no message of the strip's encoding
    too_damaged,   // unread digits a raw strip cannot restore, or more damage than the parity corrects
    bad_stream,    // a block, the padding or the filler does not fit a stream
    bad_checksum,  // the CRC differs
};

const char* dotcode_read_status_name(DotcodeReadStatus status);

struct DotcodeMessageReading {
    DotcodeReadStatus status = DotcodeReadStatus::no_strip;
    std::vector<std::uint8_t> data;
    std::uint8_t msgtype = 0;
    DotcodeEncoding encoding = DotcodeEncoding::raw;
    bool vertical = false;
    RsCorrection correction;  // what the parity restored

    bool ok() const { return status == DotcodeReadStatus::ok; }
};

// digits: the digit stream of a strip (0..60, kUnknownDigit where unread).
DotcodeMessageReading decode_dotcode_digits(std::span<const int> digits, DotcodeEncoding e);

// The strip's rectangle as on the page (see read_dotcode_strip) -> its message.
DotcodeMessageReading read_dotcode(const std::vector<std::string>& rows);

}  // namespace dotra
