// The debugger-output channel, the stand-in for OutputDebugString: one text per call, to syslog at
// LOG_DEBUG, to the journal for a program that runs as a service, or, when TALVO_DEBUG_OUTPUT names a
// file, appended to that file with one write (texts of several threads or processes never interleave).
// Writing never throws; a failure to write is ignored, as a debugger that is not there is.
#pragma once

#include <string>
#include <string_view>

namespace talvo::platform {

// Where the journal takes native messages.
inline constexpr const char* kJournalSocket = "/run/systemd/journal/socket";

class DebugChannel {
  public:
    // The file that TALVO_DEBUG_OUTPUT names; else the journal when journal is true (the program runs as
    // a service, its output goes there); else syslog. identity: the syslog identity and the journal's
    // identifier (null: syslog's default, the program's name).
    static DebugChannel FromEnvironment(const char* identity, bool journal);
    // A file that cannot be opened gives a channel that writes nothing.
    static DebugChannel ToFile(const char* path);
    static DebugChannel ToFile(const std::string& path) { return ToFile(path.c_str()); }
    static DebugChannel ToSyslog(const char* identity);
    // Native journal messages with SYSLOG_IDENTIFIER=identity and the priority err for an error text,
    // info for the others; socketPath is the journal's socket.
    static DebugChannel ToJournal(const char* identity, const char* socketPath = kJournalSocket);
    static DebugChannel None();

    DebugChannel(DebugChannel&& other) noexcept;
    DebugChannel& operator=(DebugChannel&& other) noexcept;
    DebugChannel(const DebugChannel&) = delete;
    DebugChannel& operator=(const DebugChannel&) = delete;
    ~DebugChannel();

    // Writes one text; error marks it as an error (the journal's priority).
    void Write(std::string_view text, bool error = false) const noexcept;

  private:
    enum class Kind { kNone, kSyslog, kJournal, kFile };
    explicit DebugChannel(Kind kind) : kind_(kind) {}
    Kind kind_;
    int fd_ = -1;           // the file, or the journal's datagram socket
    std::string identity_;  // the journal's identifier
    std::string socketPath_;
};

// One text on the channel that TALVO_DEBUG_OUTPUT chooses at this call: the file it names, else syslog.
void outputDebugString(std::string_view text) noexcept;

}  // namespace talvo::platform
