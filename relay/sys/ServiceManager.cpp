#include "relay/sys/ServiceManager.h"

#include <sys/stat.h>
#include <systemd/sd-daemon.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace relay {

namespace {

bool Set(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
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
    return stream != nullptr && std::sscanf(stream, "%llu:%llu", &device, &inode) == 2 &&
           ::fstat(STDERR_FILENO, &st) == 0 && st.st_dev == device && st.st_ino == inode;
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
