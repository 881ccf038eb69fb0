// Bluetooth device addresses: a 64-bit value whose low 48 bits are the address.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace relay {

using BtAddress = uint64_t;

// "(aa:bb:cc:dd:ee:ff)", most significant byte first.
std::string BtAddressText(BtAddress address);

// Reads "AA:BB:CC:DD:EE:FF" (BlueZ's Address property).
std::optional<BtAddress> ParseBtAddress(std::string_view text);

// Reads the address from the last element of a BlueZ device object path, ".../dev_AA_BB_CC_DD_EE_FF".
std::optional<BtAddress> BtAddressFromDevicePath(std::string_view path);

}  // namespace relay
