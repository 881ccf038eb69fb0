/*
 * Formats a run's messages and hands each one to a message sink as a single finished text. The log
 * overloads share vlog, which applies the verbose switch and the indentation; warnings pass
 * through neither and go out whatever the switches say.
 */
#include "lib/EngineLog.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "lib/ParameterStack.h"
#include "lib/Run.h"
#include "lib/tools/TextFormat.h"

namespace dotra {

namespace {

class StandardMessages final : public MessageSink {
  public:
    // Written by length, because a string_view need not end in a null character.
    void log(std::string_view text) override { std::fwrite(text.data(), 1, text.size(), stdout); }
    void warn(std::string_view text) override { std::fwrite(text.data(), 1, text.size(), stderr); }
};

}  // namespace

MessageSink& standard_messages() {
    // Created on the first call and kept until the program ends, so callers may hold on to the
    // reference.
    static StandardMessages messages;
    return messages;
}

namespace {

void vlog(Run& run, const char* format, va_list args) {
    if (!run.settings.verbose) return;
    std::string text;
    // Without a parameter stack the text is logged unindented; with a stack on which no "indent"
    // is found, nothing is logged at all.
    if (run.params) {
        const char* indent = run.params->lookup("indent");
        if (!indent) return;
        text = indent;
    }
    text += vformat_text(format, args);
    run.messages->log(text);
}

}  // namespace

void engine_log(Run& run, const char* format, ...) {
    va_list args;
    va_start(args, format);
    vlog(run, format, args);
    va_end(args);
}

void engine_log(Run* run, const char* format, ...) {
    if (!run) return;
    va_list args;
    va_start(args, format);
    vlog(*run, format, args);
    va_end(args);
}

void engine_warn(Run& run, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const std::string text = vformat_text(format, args);
    va_end(args);
    run.messages->warn(text);
}

void engine_warn(Run* run, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const std::string text = vformat_text(format, args);
    va_end(args);
    (run ? *run->messages : standard_messages()).warn(text);
}

void engine_warn(MessageSink& messages, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const std::string text = vformat_text(format, args);
    va_end(args);
    messages.warn(text);
}

}  // namespace dotra
