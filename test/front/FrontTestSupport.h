// Test helpers for the document API: a log observer that records entries, a private temporary
// directory, and pattern spaces read from inline XML.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "front/PatternSpace.h"
#include "test/support/TempDir.h"
#include "util/Log.h"

namespace talvo::test {

// Collects log entries from its construction until its destruction, so a test creates it after the
// setup whose messages must not count. It attaches itself by reference and therefore has to stay
// in place until it is detached.
class LogCapture : public LogObserver {
  public:
    LogCapture() : LogObserver(0) { Log::instance().attachLogObserver(*this); }
    ~LogCapture() override { Log::instance().detachLogObserver(*this); }
    void write(LogLevel level, const std::string& message) override {
        // The level name goes in front, so expected lines read like "Warning: Page ..." and tests
        // can search by level.
        lines.push_back(std::string(logLevelName(level)) + ": " + message);
    }
    bool Has(const std::string& line) const {
        for (const auto& l : lines)
            if (l == line) return true;
        return false;
    }
    // Finds a part of a line, where Has wants the whole line including its level.
    std::vector<std::string> Matching(const std::string& part) const {
        std::vector<std::string> found;
        for (const auto& l : lines)
            if (l.find(part) != std::string::npos) found.push_back(l);
        return found;
    }
    std::vector<std::string> lines;
};

using test_support::TempDir;

// A pattern-space description whose template has one continuous window.
inline std::string window_xml(int top, int left, int width, int height) {
    return "<pad><spacedefinition><pagetemplate name=\"t\" id=\"7\" width=\"100\" height=\"200\">"
           "<continuouswindow top=\"" +
           std::to_string(top) + "\" left=\"" + std::to_string(left) + "\" width=\"" + std::to_string(width) +
           "\" height=\"" + std::to_string(height) + "\"/></pagetemplate></spacedefinition></pad>";
}

inline std::unique_ptr<PatternSpace> load_space(const TempDir& dir, const std::string& xml) {
    auto space = std::make_unique<PatternSpace>();
    // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value.
    // After a failed parse the caller still gets a space.
    EXPECT_EQ(space->ParseFile(dir.write("space.xml", xml)), 1);
    return space;
}

}  // namespace talvo::test
