// The console observer: writes "Level: message" lines to the process's standard error.
#pragma once

#include <cstdio>
#include <string>

#include "util/Log.h"

namespace talvo {

class ConsoleLogObserver : public LogObserver {
  public:
    // When the stream is a terminal and the title is not empty, sets the terminal's title (OSC 0).
    // Colours are used when the colour flag is set, the stream is a terminal and NO_COLOR is unset or
    // empty. The stream must outlive the observer.
    ConsoleLogObserver(int minimumLevel, std::string title, bool colour, std::FILE* stream = stderr);
    ~ConsoleLogObserver() override;

    // "<level name>: <message>\n"; with colours, the level name in the level's colour (Trace green,
    // Information bright green, Warning yellow, Error bright red, Fatal bright magenta).
    void write(LogLevel level, const std::string& message) override;

    bool usesColour() const { return mColour; }

  private:
    std::string mTitle;
    bool mColour;
    std::FILE* mStream;
};

}  // namespace talvo
