/*
 * Formats thrown exceptions and alerts as text, sends it to the debug channel, and also logs it
 * when the matching report mode flag is set. Throws and alerts share one set of source positions,
 * so a position is logged once until resetReportedPositions clears the set.
 */
#include "util/ErrorReport.h"

#include <atomic>
#include <mutex>
#include <set>
#include <utility>

#include "platform/debug/DebugChannel.h"
#include "util/Log.h"

namespace talvo {

namespace {

std::atomic<unsigned> gReportMode{0};
// Guards gReported; the mode is atomic and needs no lock.
std::mutex gReportedMutex;
std::set<std::pair<std::string, int>> gReported;  // source positions already reported

// Marks the position; answers whether it was new.
bool markFirstReport(const char* file, int line) {
    std::lock_guard lock(gReportedMutex);
    // The second member is false when the pair was already present. The lock ends on return, so it
    // is not held while logging.
    return gReported.emplace(file, line).second;
}

}  // namespace

void setReportMode(unsigned flags) { gReportMode = flags; }
unsigned reportMode() { return gReportMode; }

void resetReportedPositions() {
    std::lock_guard lock(gReportedMutex);
    gReported.clear();
}

void reportThrow(const TalvoException& error) {
    std::string text = formatMessage("%s(%d): throwing %s\n%s\n", error.file(), error.line(), error.message(),
                                     error.valuesText());
    platform::outputDebugString(text);
    // The flag is tested first, so a position met while logging is off stays unmarked and can
    // still be logged later.
    if ((gReportMode & kReportLogWarning) != 0 && markFirstReport(error.file(), error.line())) {
        // Drops the final newline, which only the debug channel text needs.
        text.pop_back();
        logWarningText(text);
    }
}

void reportAlert(const std::string& caption, const std::string& message, const NamedValues& values,
                 std::source_location where) {
    std::string text = formatMessage("%s(%d) : %s - %s\n%s\n", where.file_name(), where.line(), caption,
                                     message, joinNamedValues(values));
    platform::outputDebugString(text);
    if ((gReportMode & kReportLogError) != 0 &&
        markFirstReport(where.file_name(), static_cast<int>(where.line()))) {
        text.pop_back();
        logErrorText(text);
    }
}

bool checkAssertion(bool condition, const char* expression, std::source_location where) {
    // A failed check is reported at the position passed in, and the caller gets the result back to
    // act on.
    if (!condition) reportAlert("Assertion failed", expression, {}, where);
    return condition;
}

}  // namespace talvo
