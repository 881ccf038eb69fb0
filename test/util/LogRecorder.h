// Test helpers: an observer that keeps what the log says, and a debugger output captured in a file.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "util/Log.h"

namespace talvo::test {

// The defaulted comparison covers level and message, so whole lists of entries can be compared in
// one expectation.
struct LogEntry {
    LogLevel level;
    std::string message;
    bool operator==(const LogEntry&) const = default;
};

// Attached while it lives.
class LogRecorder : public LogObserver {
  public:
    // The log is handed this very object, so the destructor must detach it before it goes away.
    explicit LogRecorder(int minimumLevel = 0) : LogObserver(minimumLevel) {
        Log::instance().attachLogObserver(*this);
    }
    ~LogRecorder() override { Log::instance().detachLogObserver(*this); }
    void write(LogLevel level, const std::string& message) override { entries.push_back({level, message}); }

    // Matches the whole message; to look for a part of one, search entries directly.
    bool has(LogLevel level, const std::string& message) const {
        for (const auto& e : entries) {
            if (e.level == level && e.message == message) return true;
        }
        return false;
    }
    size_t count(LogLevel level) const {
        size_t n = 0;
        // The comparison adds 1 for a match and 0 otherwise.
        for (const auto& e : entries) n += e.level == level;
        return n;
    }

    // Kept in order of arrival, so entries[0] is the first message received.
    std::vector<LogEntry> entries;
};

// Points TALVO_DEBUG_OUTPUT at a fresh file while it lives.
class DebugOutputCapture {
  public:
    DebugOutputCapture() {
        // mkstemp replaces the XXXXXX in this string, so path_ can be set only after the call.
        std::string tmpl = (std::filesystem::temp_directory_path() / "talvo-debug-XXXXXX").string();
        int fd = ::mkstemp(tmpl.data());
        // Only the file's name is needed from here on, so the descriptor is closed at once.
        if (fd >= 0) ::close(fd);
        path_ = tmpl;
        ::setenv("TALVO_DEBUG_OUTPUT", path_.c_str(), 1);
    }
    ~DebugOutputCapture() {
        ::unsetenv("TALVO_DEBUG_OUTPUT");
        // With an error code, remove reports failure without throwing, which a destructor must not
        // do.
        std::error_code ec;
        std::filesystem::remove(path_, ec);
    }
    // Opens the file anew at each call, so the result holds what has been written up to then.
    std::string text() const {
        std::ifstream in(path_, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

  private:
    std::filesystem::path path_;
};

}  // namespace talvo::test
