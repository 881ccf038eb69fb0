/*
 * Both report overloads format through one helper, which sends the text to a sink as a warning and
 * returns it for use as an error detail.
 */
#include "pattern/TemplateMessages.h"

#include <cstdarg>
#include <cstdio>

#include "lib/EngineLog.h"
#include "lib/tools/TextFormat.h"

namespace dotra {

namespace {

std::string vreport(MessageSink& messages, const char* format, va_list args) {
    std::string detail = vformat_text(format, args);
    // The sink gets the text unchanged; "x\n" is warned whole and returned as "x".
    messages.warn(detail);
    while (!detail.empty() && detail.back() == '\n') detail.pop_back();
    return detail;
}

}  // namespace

std::string report(MessageSink& messages, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string detail = vreport(messages, format, args);
    va_end(args);
    return detail;
}

std::string report(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string detail = vreport(standard_messages(), format, args);
    va_end(args);
    return detail;
}

}  // namespace dotra
