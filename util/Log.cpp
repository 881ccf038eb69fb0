/*
 * Turns printf-style calls and finished texts into messages and hands them to the attached
 * observers. The formatted functions pass through logFormatted and its fixed buffer, while the
 * Text functions go straight to Log::internalLog. Attaching, detaching and delivery share the
 * observer list, so each of them holds mLock.
 */
#include "util/Log.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <exception>

#include "platform/debug/DebugChannel.h"
#include "util/ErrorReport.h"

namespace talvo {

namespace {

// The level names, by level value.
constexpr const char* kLevelNames[] = {"All", "Trace", "Information", "Warning", "Error", "Fatal"};

// A negative result from vsnprintf means that formatting failed; an empty message is then logged.
void logFormatted(LogLevel level, const char* format, va_list args) {
    char buffer[kLogBufferSize];
    int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    if (n < 0) buffer[0] = '\0';
    Log::instance().internalLog(level, buffer);
}

}  // namespace

const char* logLevelName(LogLevel level) {
    int value = static_cast<int>(level);
    // The range check keeps a value cast from outside the enum from indexing past the names.
    return value >= 0 && value <= 5 ? kLevelNames[value] : "unknown";
}

Log& Log::instance() {
    static Log* log = new Log();  // never destroyed: observers may log from static destructors
    return *log;
}

void Log::attachLogObserver(LogObserver& observer) {
    {
        ThreadSynch::Guard guard(mLock);
        if (std::find(mObservers.begin(), mObservers.end(), &observer) == mObservers.end()) {
            mObservers.push_back(&observer);
            return;
        }
    }
    // Raised after the guard is released, because raising can itself log a warning and internalLog
    // takes mLock.
    raise(TalvoException("Log::attachLogObserver - observer already attached"));
}

void Log::detachLogObserver(LogObserver& observer) {
    ThreadSynch::Guard guard(mLock);
    std::erase(mObservers, &observer);
}

void Log::internalLog(LogLevel level, const std::string& message) {
    ThreadSynch::Guard guard(mLock);
    for (LogObserver* observer : mObservers) {
        try {
            if (observer->accepts(level)) observer->write(level, message);
        } catch (const std::exception& e) {
            // Written to the debugger output because a log call here would reenter internalLog
            // while mLock is held.
            platform::outputDebugString(std::string("Log::internalLog - Caught exception: ") + e.what() +
                                        "\n");
        } catch (...) {
            platform::outputDebugString("Log::internalLog - Caught unknown exception.\n");
            break;
        }
    }
}

// Each use defines a formatting function and its Text twin; the twin skips vsnprintf, so a percent
// sign in its message stays as it is.
#define TALVO_LOG_FUNCTIONS(name, level)   \
    void name(const char* format, ...) {   \
        va_list args;                      \
        va_start(args, format);            \
        logFormatted(level, format, args); \
        va_end(args);                      \
    }                                      \
    void name##Text(std::string_view message) { Log::instance().internalLog(level, std::string(message)); }

TALVO_LOG_FUNCTIONS(logTrace, LogLevel::Trace)
TALVO_LOG_FUNCTIONS(logInformation, LogLevel::Information)
TALVO_LOG_FUNCTIONS(logWarning, LogLevel::Warning)
TALVO_LOG_FUNCTIONS(logError, LogLevel::Error)

#undef TALVO_LOG_FUNCTIONS

}  // namespace talvo
