// Numbers in the PostScript text of the page graphics: fixed decimals, exactly as printf's "%.Nf" writes
// them, appended to a string without going through a format parser.
#pragma once

#include <charconv>
#include <string>

namespace dotra {

inline void append_fixed(std::string& out, double value, int decimals) {
    char buffer[400];  // room for the largest double in fixed notation
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    out.append(buffer, result.ptr);
}

// The numbers in order, each followed by one space.
template <class... Numbers>
void append_fixed3(std::string& out, Numbers... values) {
    ((append_fixed(out, values, 3), out += ' '), ...);
}

}  // namespace dotra
