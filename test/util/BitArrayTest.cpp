/*
 * Checks how BitArray stores numbers in bit fields of one 64-bit value. A field is given by its
 * first and last bit, both included, with bit 0 the lowest. The tests cover writing beside other
 * fields, the all-ones value that fits a field of any width, and refusals by exception.
 */
#include "util/BitArray.h"

#include <gtest/gtest.h>

#include "util/TalvoException.h"

namespace talvo {
namespace {

TEST(BitArrayTest, FieldsKeepTheirNeighbours) {
    BitArray bits(0);
    bits.setBits(0, 3, 15);
    bits.setBits(4, 15, 0xABC);
    bits.setBits(60, 63, 0x9);
    // 15 fills the lowest hex digit, 0xABC the next three and 9 the highest, bits 60 to 63.
    EXPECT_EQ(bits.value(), 0x9000'0000'0000'ABCFull);
    // A smaller value must clear the old bits of its field: 0xABC becomes 1, while the fields on
    // both sides keep 15 and 9.
    bits.setBits(4, 15, 1);
    EXPECT_EQ(bits.getBits(4, 15), 1u);
    EXPECT_EQ(bits.getBits(0, 3), 15u);
    EXPECT_EQ(bits.getBits(60, 63), 9u);
    bits.setBits(0, 63, 0x0123'4567'89AB'CDEFull);
    EXPECT_EQ(bits.getBits(0, 63), 0x0123'4567'89AB'CDEFull) << "a 64-bit field is read correctly";
    EXPECT_EQ(bits.getBits(63, 63), 0u);
    EXPECT_EQ(BitArray().value(), BitArray::kUnset);
}

TEST(BitArrayTest, AllOnesIsAcceptedInAnyField) {
    BitArray bits(0);
    bits.setBits(8, 19, BitArray::kUnset);
    // Bits 8 to 19 are 12 bits, so all ones is 0xFFF, or 4095, shifted up by 8.
    EXPECT_EQ(bits.value(), 0xFFF00u);
    EXPECT_EQ(bits.getBits(8, 19), 4095u);
    bits.setBits(8, 19, static_cast<std::uint64_t>(-1));
    EXPECT_EQ(bits.value(), 0xFFF00u);
}

TEST(BitArrayTest, BadFieldsAndValuesAreRefused) {
    struct Case {
        int start, stop;
        std::uint64_t value;
        const char* message;
        const char* values;
    };
    // The overflow cases are the first values too large: 4 bits hold up to 15 and 12 bits up to
    // 4095. The others have a stop before the start, or a bit outside 0 to 63.
    const Case cases[] = {
        {0, 3, 16, "BitArray - bit value overflow", "startBit=0, stopBit=3, bitValue=16"},
        {20, 31, 4096, "BitArray - bit value overflow", "startBit=20, stopBit=31, bitValue=4096"},
        {5, 4, 0, "BitArray - Invalid bit number", "startBit=5, stopBit=4"},
        {0, 64, 0, "BitArray - Invalid bit number", "startBit=0, stopBit=64"},
        {-1, 3, 0, "BitArray - Invalid bit number", "startBit=-1, stopBit=3"},
    };
    for (const auto& c : cases) {
        // Starts from a nonzero pattern, so that a field cleared before the refusal would show.
        BitArray bits(0x55);
        try {
            bits.setBits(c.start, c.stop, c.value);
            ADD_FAILURE() << c.start << ".." << c.stop << " = " << c.value;
        } catch (const TalvoException& e) {
            EXPECT_EQ(e.message(), c.message);
            EXPECT_EQ(e.valuesText(), c.values);
        }
        EXPECT_EQ(bits.value(), 0x55u) << "a refused value changes nothing";
    }
    BitArray bits;
    EXPECT_THROW(bits.getBits(10, 9), TalvoException);
    EXPECT_THROW(bits.getBits(0, 64), TalvoException);
}

}  // namespace
}  // namespace talvo
