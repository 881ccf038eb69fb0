// printf-style formatting into a std::string, for the fixed message and argument formats of the tools.
#pragma once

#include <cstdarg>
#include <string>

namespace dotra {

std::string format_text(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The same over an argument list; args is left untouched (the caller still ends it).
std::string vformat_text(const char* format, va_list args);

}  // namespace dotra
