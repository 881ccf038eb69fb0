// The debugger-output channel: syslog at LOG_DEBUG, or, when TALVO_DEBUG_OUTPUT names a file, that file,
// to which every message is appended with one write.
#pragma once

#include <string>

#include "relay/sys/UniqueFd.h"

namespace relay {

class DebugChannel {
  public:
    // Chooses the file named by TALVO_DEBUG_OUTPUT, or syslog when the variable is unset or empty.
    static DebugChannel FromEnvironment();
    static DebugChannel ToFile(const std::string& path);
    static DebugChannel ToSyslog();
    static DebugChannel None();

    void Write(const std::string& text) const;

  private:
    enum class Kind { kNone, kSyslog, kFile };
    explicit DebugChannel(Kind kind) : kind_(kind) {}
    Kind kind_;
    UniqueFd file_;
};

}  // namespace relay
