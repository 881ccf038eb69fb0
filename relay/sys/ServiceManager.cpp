#include "relay/sys/ServiceManager.h"

#include <sys/stat.h>
#include <systemd/sd-daemon.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <cstring>

namespace relay {

namespace {

bool Set(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

// "device:inode" exactly: two decimal numbers that fit, nothing around them (no sign, no white space).
bool ParseDeviceInode(const char* text, unsigned long long& device, unsigned long long& inode) {
    const char* end = text + std::strlen(text);
    const auto first = std::from_chars(text, end, device);
    if (first.ec != std::errc() || first.ptr == end || *first.ptr != ':') return false;
    const auto second = std::from_chars(first.ptr + 1, end, inode);
    return second.ec == std::errc() && second.ptr == end;
}

// The status line is one line: a newline would start another assignment.
std::string OneLine(std::string text) {
    for (char& c : text)
        if (c == '\n') c = ' ';
    return text;
}

}  // namespace

bool UnderServiceManager() { return Set("NOTIFY_SOCKET"); }

bool LoggingToJournal() {
    if (UnderServiceManager()) return true;
    // JOURNAL_STREAM ("device:inode") is inherited by whatever a service starts, a shell in a terminal
    // among them: it speaks for us only while our standard error is still that stream.
    const char* stream = std::getenv("JOURNAL_STREAM");
    unsigned long long device = 0;
    unsigned long long inode = 0;
    struct stat st {};
    return stream != nullptr && ParseDeviceInode(stream, device, inode) && ::fstat(STDERR_FILENO, &st) == 0 &&
           st.st_dev == device && st.st_ino == inode;
}

void NotifyReady(const std::string& status) {
    if (UnderServiceManager()) sd_notify(0, ("READY=1\nSTATUS=" + OneLine(status)).c_str());
}

void NotifyStatus(const std::string& status) {
    if (UnderServiceManager()) sd_notify(0, ("STATUS=" + OneLine(status)).c_str());
}

void NotifyStopping() {
    if (UnderServiceManager()) sd_notify(0, "STOPPING=1\nSTATUS=Stopping");
}

}  // namespace relay
