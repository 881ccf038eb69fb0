// Reporting errors where they arise. The library runs unattended: there are no message boxes and no
// debugger breaks; a report goes to the debugger output channel (platform/debug/DebugChannel.h) and, with
// the mode flags set, to the log.
#pragma once

#include <source_location>
#include <string>

#include "util/TalvoException.h"

namespace talvo {

// Process-wide reporting mode flags. All clear by default: errors are only written to the debugger
// output, then thrown.
enum ReportMode : unsigned {
    kReportLogWarning =
        1,                // raising an error also logs its report at Warning level (first time per position)
    kReportLogError = 2,  // assertions and alerts also log at Error level (first time per position)
};
void setReportMode(unsigned flags);
unsigned reportMode();

// The reporting step before a throw: "%s(%d): throwing %s\n%s\n" (file, line, message, named values) to
// the debugger output, then what the mode asks for. A source position is reported to the log only once.
void reportThrow(const TalvoException& error);

// Reports the error, then throws it.
template <class E>
[[noreturn]] void raise(const E& error) {
    reportThrow(error);
    throw error;
}

// Internal consistency checks and diagnostic alerts: "%s(%d) : %s - %s\n%s\n" (file, line, caption,
// message, named values) to the debugger output, optionally logged, and the program goes on.
void reportAlert(const std::string& caption, const std::string& message, const NamedValues& values = {},
                 std::source_location where = std::source_location::current());

// An internal check: when condition is false, reports "Assertion failed" with the expression text.
// Answers the condition, so callers can leave the unsafe path.
bool checkAssertion(bool condition, const char* expression,
                    std::source_location where = std::source_location::current());

// Forgets which positions were reported (for tests).
void resetReportedPositions();

}  // namespace talvo

#define TALVO_ASSERT(condition) ::talvo::checkAssertion(static_cast<bool>(condition), #condition)
