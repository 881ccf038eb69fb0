// The service manager, when the program runs as a systemd service: readiness and a status line through
// sd_notify. Every call does nothing when the program is not started that way. Callable from any thread.
#pragma once

#include <string>

namespace relay {

// True when a service manager waits for our notifications (NOTIFY_SOCKET is set).
bool UnderServiceManager();
// True when a service manager started us, or our standard error is the journal stream that
// JOURNAL_STREAM names.
bool LoggingToJournal();

// The service has started; status is the line `systemctl status` shows.
void NotifyReady(const std::string& status);
void NotifyStatus(const std::string& status);
// The service is shutting down.
void NotifyStopping();

}  // namespace relay
