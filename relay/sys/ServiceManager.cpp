#include "relay/sys/ServiceManager.h"

#include <systemd/sd-daemon.h>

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

bool LoggingToJournal() { return Set("JOURNAL_STREAM") || UnderServiceManager(); }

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
