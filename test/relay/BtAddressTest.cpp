/*
 * Checks the conversions between a 48-bit Bluetooth address held in an integer and its text: the
 * bracketed lower-case form that is printed, and the colon and device path forms that are parsed.
 */
#include <gtest/gtest.h>

#include "relay/BtAddress.h"

namespace relay {
namespace {

TEST(BtAddressTest, TextIsMostSignificantByteFirst) {
    EXPECT_EQ(BtAddressText(0x001A7DDA7113ull), "(00:1a:7d:da:71:13)");
    EXPECT_EQ(BtAddressText(0), "(00:00:00:00:00:00)");
    // Only the low 48 bits are the address.
    EXPECT_EQ(BtAddressText(0xFFFF'AABBCCDDEEFFull), "(aa:bb:cc:dd:ee:ff)");
}

TEST(BtAddressTest, ParsesBluezForms) {
    EXPECT_EQ(ParseBtAddress("00:1A:7D:DA:71:13"), 0x001A7DDA7113ull);
    EXPECT_EQ(ParseBtAddress("aa:bb:cc:dd:ee:ff"), 0xAABBCCDDEEFFull);
    EXPECT_EQ(BtAddressFromDevicePath("/org/bluez/hci0/dev_00_1A_7D_DA_71_13"), 0x001A7DDA7113ull);
    for (const char* bad :
         {"", "00:1A:7D:DA:71", "00:1A:7D:DA:71:1G", "00-1A-7D-DA-71-13", "00:1A:7D:DA:71:13:"})
        EXPECT_FALSE(ParseBtAddress(bad)) << bad;
    // No device part, two bytes of six, and colons in place of underscores each give no address at
    // all, not a partial one.
    for (const char* bad : {"/org/bluez/hci0", "/org/bluez/hci0/dev_00_1A", "dev_00:1A:7D:DA:71:13"})
        EXPECT_FALSE(BtAddressFromDevicePath(bad)) << bad;
}

}  // namespace
}  // namespace relay
