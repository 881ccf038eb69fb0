/*
 * Formats printf-style messages and sends them to up to three outputs under one lock. Log() and
 * Write() both end in WriteV(), which filters by the mask, cuts the text to its limit and passes
 * it to the debug channel, the console and the terminal in turn. Setup() must come first, because
 * the mask starts at 0 and drops everything. Descriptors are borrowed: nothing here closes them.
 */
#include "relay/RelayLog.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace relay {

namespace {

// Back to the console's normal text colour; the background is never touched.
constexpr char kNormalColour[] = "\033[39m";

// A short write continues from where it stopped; a result of 0 counts as failure, so the loop
// cannot spin.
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

bool ColoursOn(int fd) {
    const char* noColour = std::getenv("NO_COLOR");
    return fd >= 0 && ::isatty(fd) == 1 && (noColour == nullptr || *noColour == '\0');
}

// Compares device and inode, so descriptors 1 and 2 opened on one terminal match although their
// numbers differ.
bool SameFile(int a, int b) {
    struct stat sa {};
    struct stat sb {};
    return a >= 0 && b >= 0 && ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

}  // namespace

RelayLog& RelayLog::Instance() {
    static RelayLog log;
    return log;
}

void RelayLog::Setup(uint32_t mask, DebugChannel debug, int consoleFd, int terminalFd) {
    std::lock_guard guard(lock_);
    mask_ = mask;
    debug_ = std::move(debug);
    // A fresh Output also clears an earlier failed mark; consoleShown_ keeps its value.
    console_ = Output{consoleFd, ColoursOn(consoleFd)};
    terminal_ = Output{terminalFd, ColoursOn(terminalFd)};
    terminalIsConsole_ = SameFile(consoleFd, terminalFd);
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
    // Tested last: kLogManager | kLogError (0x9000) comes out green, not red.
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
    // Setup() may have changed the mask while the text was formatted; the first test, made without
    // the lock, keeps unwanted messages cheap.
    if ((category & mask_) == 0) return;
    debug_.Write(message, (category & kLogError) != 0);
    const bool console = consoleShown_ && !console_.failed && console_.fd >= 0;
    if (console) console_.Write(category, message);
    if (terminal_.fd >= 0 && !terminal_.failed && !(console && terminalIsConsole_))
        terminal_.Write(category, message);
}

void RelayLog::Output::Write(uint32_t category, const std::string& message) {
    std::string text;
    if (colours) text += ColourFor(category);
    text += message;
    if (colours) text += kNormalColour;
    if (!WriteAll(fd, text.data(), text.size())) failed = true;
}

void Log(uint32_t category, const char* format, ...) {
    va_list args;
    va_start(args, format);
    RelayLog::Instance().WriteV(category, format, args);
    va_end(args);
}

}  // namespace relay
