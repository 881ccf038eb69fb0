// Failure lines of the page addresses and the template reader: each is written to standard error and
// becomes the detail of the engine error that follows it, as in
//     engine_abort(kErrPaperAddress, report("Error, illegal adress: %s\n", text));
#pragma once

#include <string>

namespace dotra {

// Formats the message, writes it to standard error and returns it without its trailing newlines.
std::string report(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace dotra
