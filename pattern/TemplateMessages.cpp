#include "pattern/TemplateMessages.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace dotra {

std::string report(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::vector<char> text(length > 0 ? length + 1 : 1, '\0');
    if (length > 0) std::vsnprintf(text.data(), text.size(), format, args);
    va_end(args);
    std::fputs(text.data(), stderr);
    std::string detail(text.data());
    while (!detail.empty() && detail.back() == '\n') detail.pop_back();
    return detail;
}

}  // namespace dotra
