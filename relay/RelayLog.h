// The relay's one process-wide log: messages with a category, written when the category has a bit in
// common with the mask, to the debugger-output channel, to the console (the program's standard output
// while the debug console is shown) and to the terminal (standard error, when it is one). One lock keeps
// messages of different threads apart.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <mutex>
#include <string>

#include "platform/debug/DebugChannel.h"

namespace relay {

using talvo::platform::DebugChannel;

enum LogCategory : uint32_t {
    kLogTcp = 0x1,
    kLogApplication = 0x100,
    kLogManager = 0x1000,
    kLogConnection = 0x2000,
    kLogDevice = 0x4000,
    kLogError = 0x8000,
};

inline constexpr uint32_t kLogAllCategories =
    kLogTcp | kLogApplication | kLogManager | kLogConnection | kLogDevice | kLogError;

// Longest message; longer ones are cut.
inline constexpr size_t kLogMessageMax = 255;

class RelayLog {
  public:
    // The log of the program. Its mask is 0 until Setup().
    static RelayLog& Instance();

    RelayLog() = default;

    // Sets the mask and the outputs. consoleFd is the descriptor the console output goes to (-1: none),
    // terminalFd one that gets every message whether the console is shown or not (-1: none); a message
    // goes only once to a file that is both, while the console is shown. Colours are used on a
    // descriptor that is a terminal, when NO_COLOR is unset or empty.
    void Setup(uint32_t mask, DebugChannel debug, int consoleFd, int terminalFd = -1);
    // Turns console output on or off (the debug console shown or hidden). A console that failed a
    // write stays off.
    void SetConsoleShown(bool shown);

    void Write(uint32_t category, const char* format, ...) __attribute__((format(printf, 3, 4)));
    void WriteV(uint32_t category, const char* format, va_list args);

    // ANSI foreground sequence for a category, empty for the unchanged ones.
    static const char* ColourFor(uint32_t category);

  private:
    // A descriptor the log writes to; one that failed a write is written no more.
    struct Output {
        int fd = -1;
        bool colours = false;
        bool failed = false;
        void Write(uint32_t category, const std::string& message);
    };

    std::mutex lock_;
    std::atomic<uint32_t> mask_{0};
    DebugChannel debug_ = DebugChannel::None();
    Output console_;
    Output terminal_;
    bool consoleShown_ = false;
    // The terminal is the console's file: while the console is shown it alone writes there.
    bool terminalIsConsole_ = false;
};

// Writes through RelayLog::Instance().
void Log(uint32_t category, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace relay
