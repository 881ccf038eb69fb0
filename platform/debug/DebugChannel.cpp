/*
 * Sends debug texts to one of three sinks, or to none, chosen when a channel is made. The
 * factories open the descriptor a sink needs and fall back to the silent kind when that fails, so
 * callers get a usable object and no error. Write then switches on the kind alone. The channel
 * owns its descriptor: moving hands it over, and the destructor closes it.
 */
#include "platform/debug/DebugChannel.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace talvo::platform {

namespace {

// Continues after a short write with the rest of the text, and retries when a signal interrupts
// the call before anything was written.
bool WriteAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        text.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// One field of a native journal message: NAME=value on a line, or, for a value with a newline, the name,
// a newline, the value's size as 64-bit little-endian and the value.
void AppendField(std::string& message, const char* name, std::string_view value) {
    message += name;
    if (value.find('\n') == std::string_view::npos) {
        message += '=';
    } else {
        message += '\n';
        std::uint64_t size = value.size();
        // Lowest byte first, whatever the host's byte order: a size of 300 (0x12c) gives the bytes
        // 2c 01 and six zeros.
        for (int i = 0; i < 8; ++i, size >>= 8) message += static_cast<char>(size & 0xff);
    }
    message += value;
    message += '\n';
}

}  // namespace

DebugChannel DebugChannel::FromEnvironment(const char* identity, bool journal) {
    const char* path = std::getenv("TALVO_DEBUG_OUTPUT");
    if (path != nullptr && *path != '\0') return ToFile(path);
    if (journal) return ToJournal(identity);
    return ToSyslog(identity);
}

DebugChannel DebugChannel::ToFile(const char* path) {
    DebugChannel channel(Kind::kFile);
    channel.fd_ = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (channel.fd_ < 0) channel.kind_ = Kind::kNone;
    return channel;
}

DebugChannel DebugChannel::ToSyslog(const char* identity) {
    // openlog may keep the pointer instead of copying the text, so identity must outlive later
    // syslog calls. The setting holds for the whole process, not just this channel.
    if (identity != nullptr) ::openlog(identity, LOG_PID, LOG_USER);
    return DebugChannel(Kind::kSyslog);
}

DebugChannel DebugChannel::ToJournal(const char* identity, const char* socketPath) {
    DebugChannel channel(Kind::kJournal);
    channel.fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // The length must leave room for the final zero byte, because Write copies the path into
    // sun_path without checking again. If only the path is too long, the socket stays open unused
    // until the destructor closes it.
    if (channel.fd_ < 0 || std::strlen(socketPath) >= sizeof(sockaddr_un{}.sun_path))
        channel.kind_ = Kind::kNone;
    channel.identity_ = identity != nullptr ? identity : "";
    channel.socketPath_ = socketPath;
    return channel;
}

DebugChannel DebugChannel::None() { return DebugChannel(Kind::kNone); }

DebugChannel::DebugChannel(DebugChannel&& other) noexcept
    : kind_(other.kind_),
      fd_(std::exchange(other.fd_, -1)),
      identity_(std::move(other.identity_)),
      socketPath_(std::move(other.socketPath_)) {
    // The moved-from channel has no descriptor any more, so it must also stop trying to write.
    other.kind_ = Kind::kNone;
}

DebugChannel& DebugChannel::operator=(DebugChannel&& other) noexcept {
    if (this != &other) {
        // The old descriptor is closed before it is overwritten, or it would leak.
        if (fd_ >= 0) ::close(fd_);
        kind_ = std::exchange(other.kind_, Kind::kNone);
        fd_ = std::exchange(other.fd_, -1);
        identity_ = std::move(other.identity_);
        socketPath_ = std::move(other.socketPath_);
    }
    return *this;
}

DebugChannel::~DebugChannel() {
    if (fd_ >= 0) ::close(fd_);
}

void DebugChannel::Write(std::string_view text, bool error) const noexcept {
    switch (kind_) {
        case Kind::kNone: break;
        case Kind::kSyslog:
            ::syslog(LOG_USER | LOG_DEBUG, "%.*s", static_cast<int>(text.size()), text.data());
            break;
        case Kind::kJournal:
            // Building the message allocates, and an exception leaving this noexcept function
            // would end the program.
            try {
                // The journal keeps lines apart itself: the message goes without its final newline.
                if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
                std::string message;
                AppendField(message, "MESSAGE", text);
                // Syslog levels: 3 is err, 6 is info.
                AppendField(message, "PRIORITY", error ? "3" : "6");
                if (!identity_.empty()) AppendField(message, "SYSLOG_IDENTIFIER", identity_);
                sockaddr_un address{};
                address.sun_family = AF_UNIX;
                std::memcpy(address.sun_path, socketPath_.c_str(), socketPath_.size() + 1);
                ::sendto(fd_, message.data(), message.size(), MSG_NOSIGNAL,
                         reinterpret_cast<sockaddr*>(&address), sizeof address);
            } catch (...) {
                // No memory for the message: it is lost, as with a journal that is not there.
            }
            break;
        case Kind::kFile: WriteAll(fd_, text); break;
    }
}

// The temporary channel lives for this one statement, so a file is opened and closed again at each
// call.
void outputDebugString(std::string_view text) noexcept {
    DebugChannel::FromEnvironment(nullptr, false).Write(text);
}

}  // namespace talvo::platform
