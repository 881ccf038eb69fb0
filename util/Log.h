// The process-wide log: entries go to every attached observer that accepts their level.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "util/ThreadSynch.h"

namespace talvo {

enum class LogLevel : int { All = 0, Trace = 1, Information = 2, Warning = 3, Error = 4, Fatal = 5 };

// "All", "Trace", "Information", "Warning", "Error", "Fatal"; "unknown" for any other value.
const char* logLevelName(LogLevel level);

// Receives log entries. The code that attaches an observer keeps it alive and detaches it before it dies.
class LogObserver {
  public:
    explicit LogObserver(int minimumLevel) : mMinimumLevel(minimumLevel) {}
    virtual ~LogObserver() = default;

    // level >= the minimum level. A minimum of 0 accepts everything, 6 nothing.
    virtual bool accepts(LogLevel level) const { return static_cast<int>(level) >= mMinimumLevel; }
    // Called with the log's lock held; must not log itself.
    virtual void write(LogLevel level, const std::string& message) = 0;

    int minimumLevel() const { return mMinimumLevel; }

  protected:
    int mMinimumLevel;
};

class Log {
  public:
    // Created on first use; lives until the process ends.
    static Log& instance();

    // Raises TalvoException "Log::attachLogObserver - observer already attached" when it is; the list
    // keeps one copy.
    void attachLogObserver(LogObserver& observer);
    // Removes the observer; one that is not attached is ignored.
    void detachLogObserver(LogObserver& observer);

    // Hands the message to every attached observer that accepts the level, in attachment order, under
    // the log's lock. A std::exception thrown by an observer is reported to the debugger output and the
    // other observers still run; any other exception ends the walk.
    void internalLog(LogLevel level, const std::string& message);

  private:
    Log() = default;
    std::vector<LogObserver*> mObservers;
    ThreadSynch mLock;
};

// Size of the formatting buffer of the printf-style functions: longer output is cut to 10239 characters.
inline constexpr std::size_t kLogBufferSize = 10240;

// printf-style logging at the levels Trace, Information, Warning and Error.
void logTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));
void logInformation(const char* format, ...) __attribute__((format(printf, 1, 2)));
void logWarning(const char* format, ...) __attribute__((format(printf, 1, 2)));
void logError(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The same with a finished text (not formatted, not cut).
void logTraceText(std::string_view message);
void logInformationText(std::string_view message);
void logWarningText(std::string_view message);
void logErrorText(std::string_view message);

}  // namespace talvo
