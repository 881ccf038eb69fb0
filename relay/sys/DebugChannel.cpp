/*
 * Picks one destination for debug messages when the channel is made, and Write then switches on
 * that kind. No failure reaches the caller: a file that can't be opened turns the channel into one
 * that drops its messages, and the results of the writes are ignored.
 */
#include "relay/sys/DebugChannel.h"

#include <fcntl.h>
#include <syslog.h>
#include <systemd/sd-journal.h>

#include <cstdlib>

#include "relay/sys/ServiceManager.h"

namespace relay {

DebugChannel DebugChannel::FromEnvironment() {
    const char* path = std::getenv("TALVO_DEBUG_OUTPUT");
    // A variable set to an empty string counts as unset.
    if (path != nullptr && *path != '\0') return ToFile(path);
    if (LoggingToJournal()) return ToJournal();
    return ToSyslog();
}

DebugChannel DebugChannel::ToFile(const std::string& path) {
    DebugChannel channel(Kind::kFile);
    channel.file_.Reset(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
    if (!channel.file_.Valid()) channel.kind_ = Kind::kNone;
    return channel;
}

DebugChannel DebugChannel::ToSyslog() {
    ::openlog("BtBridge", LOG_PID, LOG_USER);
    return DebugChannel(Kind::kSyslog);
}

DebugChannel DebugChannel::ToJournal() { return DebugChannel(Kind::kJournal); }

DebugChannel DebugChannel::None() { return DebugChannel(Kind::kNone); }

void DebugChannel::Write(const std::string& text, bool error) const {
    switch (kind_) {
        case Kind::kNone: break;
        // The text goes through "%s" so that a percent sign in a message isn't read as a format.
        case Kind::kSyslog: ::syslog(LOG_DEBUG, "%s", text.c_str()); break;
        case Kind::kJournal: {
            // The journal keeps lines apart itself: the message goes without its final newline.
            const size_t size = !text.empty() && text.back() == '\n' ? text.size() - 1 : text.size();
            // "%.*s" takes its length as an int: "ready\n" has 6 characters and is sent as 5.
            sd_journal_send("MESSAGE=%.*s", static_cast<int>(size), text.data(), "PRIORITY=%d",
                            error ? LOG_ERR : LOG_INFO, "SYSLOG_IDENTIFIER=BtBridge", nullptr);
            break;
        }
        case Kind::kFile:
            // One write per message keeps lines whole even with other writers appending.
            [[maybe_unused]] ssize_t n = ::write(file_.Get(), text.data(), text.size());
            break;
    }
}

}  // namespace relay
