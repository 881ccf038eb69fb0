// Failure lines of the page addresses and the template reader: each is written as a warning and becomes
// the detail of the engine error that follows it, as in
//     engine_abort(kErrPaperAddress, report("Error, illegal adress: %s\n", text));
#pragma once

#include <string>

namespace dotra {

class MessageSink;

// Formats the message, writes it as a warning of the sink and returns it without its trailing newlines.
std::string report(MessageSink& messages, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The same on the standard sink (the page-address lookups, which know only the dictionary).
std::string report(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace dotra
