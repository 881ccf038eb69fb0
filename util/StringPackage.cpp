/*
 * Formats text in two passes, measuring before writing, and splits text at separator characters;
 * both build and return new strings.
 */
#include "util/StringPackage.h"

#include <cstdarg>
#include <cstdio>

#include "util/ErrorReport.h"

namespace talvo::StringPackage {

std::string format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    // The measuring pass uses up args, so the writing pass needs its own copy, taken before it.
    va_copy(again, args);
    int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string out;
    if (n > 0) {
        out.resize(static_cast<size_t>(n) + 1);
        std::vsnprintf(out.data(), out.size(), format, again);
        out.resize(static_cast<size_t>(n));
    }
    va_end(again);
    return out;
}

std::vector<std::string> split(std::string_view text, std::string_view separators) {
    if (separators.empty()) raise(TalvoException("StringPackage::split - no separators"));
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find_first_of(separators, start);
        // The last part runs to the end; start then becomes size + 1, which ends the loop. "a//b"
        // split at "/" gives "a" and "b".
        if (end == std::string_view::npos) end = text.size();
        if (end > start) parts.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

}  // namespace talvo::StringPackage
