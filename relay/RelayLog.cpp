#include "relay/RelayLog.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace relay {

namespace {

// Back to the console's normal text colour; the background is never touched.
constexpr char kNormalColour[] = "\033[39m";

bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

RelayLog& RelayLog::Instance() {
    static RelayLog log;
    return log;
}

void RelayLog::Setup(uint32_t mask, DebugChannel debug, int consoleFd) {
    std::lock_guard guard(lock_);
    mask_ = mask;
    debug_ = std::move(debug);
    consoleFd_ = consoleFd;
    const char* noColour = std::getenv("NO_COLOR");
    colours_ = consoleFd >= 0 && ::isatty(consoleFd) == 1 && (noColour == nullptr || *noColour == '\0');
}

void RelayLog::SetConsoleShown(bool shown) {
    std::lock_guard guard(lock_);
    consoleShown_ = shown;
}

const char* RelayLog::ColourFor(uint32_t category) {
    // The first set bit of these decides.
    if (category & kLogManager) return "\033[92m";     // bright green
    if (category & kLogConnection) return "\033[97m";  // bright white
    if (category & kLogDevice) return "\033[93m";      // bright yellow
    if (category & kLogError) return "\033[91m";       // bright red
    return "";
}

void RelayLog::Write(uint32_t category, const char* format, ...) {
    va_list args;
    va_start(args, format);
    WriteV(category, format, args);
    va_end(args);
}

void RelayLog::WriteV(uint32_t category, const char* format, va_list args) {
    if ((category & mask_) == 0) return;
    char buffer[kLogMessageMax + 1];
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    if (n < 0) return;
    const std::string message(buffer);

    std::lock_guard guard(lock_);
    if ((category & mask_) == 0) return;
    const bool console = consoleShown_ && !consoleFailed_ && consoleFd_ >= 0;
    std::string text;
    if (console && colours_) text += ColourFor(category);
    debug_.Write(message);
    if (!console) return;
    text += message;
    if (colours_) text += kNormalColour;
    WriteConsole(text);
}

void RelayLog::WriteConsole(const std::string& text) {
    if (!WriteAll(consoleFd_, text.data(), text.size())) consoleFailed_ = true;
}

void Log(uint32_t category, const char* format, ...) {
    va_list args;
    va_start(args, format);
    RelayLog::Instance().WriteV(category, format, args);
    va_end(args);
}

}  // namespace relay
