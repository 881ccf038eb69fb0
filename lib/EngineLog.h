// A run's messages: the verbose log and the warnings and error notes of the run, written to the message
// sink the run holds (the standard one: the log on standard output, the rest on standard error).
#pragma once

#include <string_view>

namespace dotra {

struct Run;

class MessageSink {
  public:
    virtual ~MessageSink() = default;
    virtual void log(std::string_view text) = 0;   // the verbose log (only with the verbose switch)
    virtual void warn(std::string_view text) = 0;  // warnings and error notes, always
};

// The log on standard output and the warnings on standard error, each text written at once. It holds
// nothing and may be shared by any number of runs.
MessageSink& standard_messages();

// The verbose log: only with the verbose switch; each line is preceded by the innermost indentation of
// the open elements.
void engine_log(Run& run, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The same where there may be no run (helpers that tests call alone): nothing is logged without one.
void engine_log(Run* run, const char* format, ...) __attribute__((format(printf, 2, 3)));

// A warning or an error note of the run, exactly as formatted (the text brings its own "Warning: " or
// "Error: " and its newline).
void engine_warn(Run& run, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The same where there may be no run: then on the standard sink.
void engine_warn(Run* run, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The same on a sink without a run (the template dictionary loaded outside a run).
void engine_warn(MessageSink& messages, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace dotra
