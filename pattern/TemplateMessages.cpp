#include "pattern/TemplateMessages.h"

#include <cstdarg>
#include <cstdio>

#include "lib/tools/TextFormat.h"

namespace dotra {

std::string report(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string detail = vformat_text(format, args);
    va_end(args);
    std::fputs(detail.c_str(), stderr);
    while (!detail.empty() && detail.back() == '\n') detail.pop_back();
    return detail;
}

}  // namespace dotra
