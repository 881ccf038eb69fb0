// The debugger-output channel: syslog at LOG_DEBUG, the journal when the program runs as a service, or,
// when TALVO_DEBUG_OUTPUT names a file, that file, to which every message is appended with one write.
#pragma once

#include <string>

#include "relay/sys/UniqueFd.h"

namespace relay {

class DebugChannel {
  public:
    // Chooses the file named by TALVO_DEBUG_OUTPUT; else the journal when the program's output goes
    // there (it runs as a systemd service), else syslog.
    static DebugChannel FromEnvironment();
    static DebugChannel ToFile(const std::string& path);
    static DebugChannel ToSyslog();
    static DebugChannel ToJournal();
    static DebugChannel None();

    // Writes one message; an error goes to the journal at error priority, everything else at info.
    void Write(const std::string& text, bool error = false) const;

  private:
    enum class Kind { kNone, kSyslog, kJournal, kFile };
    explicit DebugChannel(Kind kind) : kind_(kind) {}
    Kind kind_;
    UniqueFd file_;
};

}  // namespace relay
