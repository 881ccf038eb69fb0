// printf-style formatting into a std::string, for the fixed message and argument formats of the tools.
#pragma once

#include <string>

namespace dotra {

std::string format_text(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace dotra
