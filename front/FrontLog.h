// The document API's path into the process log: one function per level, taking a finished text, and a
// printf-style formatter for building those texts.
#pragma once

#include <string>

namespace talvo {

void log_trace(const std::string& message);
void log_info(const std::string& message);
void log_warning(const std::string& message);
void log_error(const std::string& message);

std::string format_text(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace talvo
