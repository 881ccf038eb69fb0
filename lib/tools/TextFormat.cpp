/*
 * Formats printf-style text in two passes, first measuring, then writing into a string of that
 * size.
 */
#include "lib/tools/TextFormat.h"

#include <cstdarg>
#include <cstdio>

namespace dotra {

std::string vformat_text(const char* format, va_list args) {
    va_list measure;
    va_copy(measure, args);
    // Each pass needs its own copy, since reading a va_list uses it up. An error (negative size)
    // gives empty text.
    const int size = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    std::string text;
    if (size > 0) {
        va_list write;
        va_copy(write, args);
        // The extra character holds the terminating NUL, cut off afterwards.
        text.resize(static_cast<std::size_t>(size) + 1);
        std::vsnprintf(text.data(), text.size(), format, write);
        va_end(write);
        text.resize(static_cast<std::size_t>(size));
    }
    return text;
}

std::string format_text(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = vformat_text(format, args);
    va_end(args);
    return text;
}

}  // namespace dotra
