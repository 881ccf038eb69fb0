// One unsigned 64-bit value holding bit fields. A field is named by its first and last bit, both
// inclusive, 0 <= startBit <= stopBit <= 63.
#pragma once

#include <cstdint>

namespace talvo {

class BitArray {
  public:
    // All 64 bits set: the "unset" value.
    static constexpr std::uint64_t kUnset = ~std::uint64_t{0};

    explicit BitArray(std::uint64_t value = kUnset) : mValue(value) {}

    // Stores value in the field. The value must fit the field's width, except kUnset, which sets every
    // bit of the field. Raises TalvoException "BitArray - bit value overflow" (values startBit, stopBit,
    // bitValue) or "BitArray - Invalid bit number" (startBit, stopBit); the value is then unchanged.
    void setBits(int startBit, int stopBit, std::uint64_t value);
    // The field, shifted down. Fields are meant to be at most 33 bits wide (an internal check); wider
    // ones are still read correctly. Raises "BitArray - Invalid bit number" like setBits.
    std::uint64_t getBits(int startBit, int stopBit) const;

    std::uint64_t value() const { return mValue; }
    void setValue(std::uint64_t value) { mValue = value; }

  private:
    std::uint64_t mValue;
};

}  // namespace talvo
