/*
 * Sends each text to syslog or to a file, reading the environment and opening the file anew at
 * every call, so no state is kept between calls.
 */
#include "platform/debug/DebugOutput.h"

#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace talvo::platform {

void outputDebugString(std::string_view text) noexcept {
    const char* file = std::getenv("TALVO_DEBUG_OUTPUT");
    // A variable set to nothing counts as unset.
    if (file == nullptr || *file == '\0') {
        syslog(LOG_USER | LOG_DEBUG, "%.*s", static_cast<int>(text.size()), text.data());
        return;
    }
    int fd = ::open(file, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    while (!text.empty()) {
        ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.remove_prefix(static_cast<size_t>(n));
    }
    ::close(fd);
}

}  // namespace talvo::platform
