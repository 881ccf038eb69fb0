// A JSON string literal of a text: quotes, backslashes and control characters escaped, the rest (UTF-8
// included) as it is. For the programs' --json reports.
#pragma once

#include <cstdio>
#include <string>

namespace dotra {

inline std::string json_string(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

}  // namespace dotra
