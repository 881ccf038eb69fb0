// Small helpers for writing PostScript text into the output sink.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "lib/OutputSink.h"

namespace dotra {

// Writes each line as it stands, in order.
inline void write_lines(OutputSink& sink, std::initializer_list<const char*> lines) {
    for (const char* line : lines) sink.write_text(line);
}

// Text inside a PostScript string: backslash, "(" and ")" are escaped so that the string stays one
// string whatever the text holds.
inline std::string ps_string_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '(' || c == ')' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

}  // namespace dotra
