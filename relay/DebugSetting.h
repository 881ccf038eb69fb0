// The registry value `debug` under HKEY_CURRENT_USER\Software\Talvo\BtLink: whether the debug console
// is shown at start-up. Problems come back as text for the log, which is not set up when the value is
// read.
#pragma once

#include <cstdint>
#include <string>

#include "platform/registry/Hive.h"

namespace relay {

class DebugSetting {
  public:
    // Opens or creates the key with full access. False, with the problem, when that fails.
    bool Open(std::string& problem);
    // The value, 0 when it is missing or unreadable (with the problem for the latter).
    uint32_t Read(std::string& problem);
    // Writes the value (REG_DWORD). False, with the problem, when the key is not open or the write fails.
    bool Write(uint32_t value, std::string& problem);
    void Close() { key_.reset(); }
    bool IsOpen() const { return static_cast<bool>(key_); }

    static constexpr const char* kKeyPath = "Software\\Talvo\\BtLink";
    static constexpr const char* kValueName = "debug";

  private:
    talvo::platform::RegKey key_;
};

}  // namespace relay
