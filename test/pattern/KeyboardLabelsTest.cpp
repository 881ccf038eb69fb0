#include <gtest/gtest.h>

#include "pattern/KeyboardLabels.h"

namespace dotra {
namespace {

using Labels = std::vector<std::optional<std::string>>;

TEST(KeyboardLabelsTest, FillsLevelByLevelAndLeavesTheRestAbsent) {
    // "q\0w\0Q\0W\0": two keys, levels 0 and 1; levels 2 and 3 absent.
    const DecodedLabels d = decode_keyboard_labels("0x71007700510057 00", 2);
    EXPECT_TRUE(d.malformed);  // the blank is not a hex digit
    const DecodedLabels ok = decode_keyboard_labels("0x7100770051005700", 2);
    EXPECT_FALSE(ok.overflow);
    EXPECT_FALSE(ok.malformed);
    EXPECT_EQ(ok.labels,
              (Labels{"q", "w", "Q", "W", std::nullopt, std::nullopt, std::nullopt, std::nullopt}));
}

TEST(KeyboardLabelsTest, EmptyLabelsAndUnterminatedLastLabel) {
    const DecodedLabels d = decode_keyboard_labels("0X0000e4c4", 1);
    EXPECT_EQ(d.labels, (Labels{"", "", "\xe4\xc4", std::nullopt}));
}

TEST(KeyboardLabelsTest, OverflowStopsAtTheLabelThatHasNoSlot) {
    const DecodedLabels d = decode_keyboard_labels("0x610062006300640065006600", 1);
    EXPECT_TRUE(d.overflow);
    EXPECT_EQ(d.labels, (Labels{"a", "b", "c", "d"}));
    // A trailing NUL after the last slot starts no label.
    EXPECT_FALSE(decode_keyboard_labels("0x6100620063006400", 1).overflow);
    EXPECT_TRUE(decode_keyboard_labels("0x61", 0).overflow);
    EXPECT_FALSE(decode_keyboard_labels("", 0).overflow);
}

}  // namespace
}  // namespace dotra
