/*
 * Writes log messages as lines to a C stream, with the level name coloured when that suits the
 * stream. The constructor settles the colour choice once and may set the terminal's title; write
 * then relies on that stored choice for each message. The stream is flushed but not closed here,
 * as it belongs to the caller.
 */
#include "util/ConsoleLogObserver.h"

#include <unistd.h>

#include <cstdlib>

namespace talvo {

namespace {

// SGR colours standing in for the console attributes of the levels (2, 10, 14, 12, 13).
const char* levelColour(LogLevel level) {
    switch (level) {
        case LogLevel::Trace: return "\033[32m";        // green
        case LogLevel::Information: return "\033[92m";  // bright green
        case LogLevel::Warning: return "\033[93m";      // yellow
        case LogLevel::Error: return "\033[91m";        // bright red
        case LogLevel::Fatal: return "\033[95m";        // bright magenta
        // Null makes write fall back to the plain prefix.
        default: return nullptr;
    }
}

bool isTerminal(std::FILE* stream) { return ::isatty(::fileno(stream)) == 1; }

bool noColourWanted() {
    const char* v = std::getenv("NO_COLOR");
    return v != nullptr && *v != '\0';
}

// Characters that could end or alter the title sequence are left out of it.
std::string printableTitle(const std::string& title) {
    std::string out;
    // The unsigned type matters: where char is signed, bytes from 0x80 up, as in UTF-8 text, would
    // compare as negative and be dropped.
    for (unsigned char c : title) {
        if (c >= 0x20 && c != 0x7f) out.push_back(static_cast<char>(c));
    }
    return out;
}

}  // namespace

ConsoleLogObserver::ConsoleLogObserver(int minimumLevel, std::string title, bool colour, std::FILE* stream)
    : LogObserver(minimumLevel), mTitle(std::move(title)), mStream(stream) {
    bool terminal = isTerminal(mStream);
    mColour = colour && terminal && !noColourWanted();
    if (terminal && !mTitle.empty()) {
        // The title is passed as an argument, so a percent sign in it is not taken as a format.
        std::fprintf(mStream, "\033]0;%s\007", printableTitle(mTitle).c_str());
        std::fflush(mStream);
    }
}

ConsoleLogObserver::~ConsoleLogObserver() { std::fflush(mStream); }

void ConsoleLogObserver::write(LogLevel level, const std::string& message) {
    const char* colour = mColour ? levelColour(level) : nullptr;
    if (colour != nullptr) {
        std::fprintf(mStream, "%s%s: \033[0m", colour, logLevelName(level));
    } else {
        std::fprintf(mStream, "%s: ", logLevelName(level));
    }
    // Written by length, so percent signs and embedded null bytes in the message go out unchanged.
    std::fwrite(message.data(), 1, message.size(), mStream);
    std::fputc('\n', mStream);
    std::fflush(mStream);
}

}  // namespace talvo
