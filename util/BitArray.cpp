/*
 * Packs and extracts bit fields in one 64-bit word, checking the bit numbers first because the
 * masks and shifts that follow depend on them.
 */
#include "util/BitArray.h"

#include "util/ErrorReport.h"

namespace talvo {

namespace {

void checkBitNumbers(int startBit, int stopBit) {
    if (startBit < 0 || stopBit < startBit || stopBit > 63)
        raise(TalvoException("BitArray - Invalid bit number",
                             {namedValue("startBit", startBit), namedValue("stopBit", stopBit)}));
}

std::uint64_t fieldMask(int startBit, int stopBit) {
    int width = stopBit - startBit + 1;
    // Shifting a 64-bit one by 64 is undefined, so the full width is handled apart. Bits 4 to 7
    // give width 4 and mask 0xF.
    return width == 64 ? BitArray::kUnset : (std::uint64_t{1} << width) - 1;
}

}  // namespace

void BitArray::setBits(int startBit, int stopBit, std::uint64_t value) {
    checkBitNumbers(startBit, stopBit);
    std::uint64_t mask = fieldMask(startBit, stopBit);
    if (value != kUnset && (value & ~mask) != 0)
        raise(TalvoException("BitArray - bit value overflow",
                             {namedValue("startBit", startBit), namedValue("stopBit", stopBit),
                              namedValue("bitValue", value)}));
    // Clears the old field before merging the new one. The mask cuts kUnset down to the field's
    // width, so neighbouring bits stay intact.
    mValue = (mValue & ~(mask << startBit)) | ((value & mask) << startBit);
}

std::uint64_t BitArray::getBits(int startBit, int stopBit) const {
    checkBitNumbers(startBit, stopBit);
    TALVO_ASSERT(stopBit - startBit <= 32);
    return (mValue >> startBit) & fieldMask(startBit, stopBit);
}

}  // namespace talvo
