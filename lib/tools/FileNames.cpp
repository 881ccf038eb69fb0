/*
 * Makes temporary names and cleans file and directory names by editing text alone, without asking
 * the file system whether a name exists.
 */
#include "lib/tools/FileNames.h"

#include <cstdint>
#include <cstdio>
#include <ctime>

namespace dotra {

std::string make_temp_name(std::string_view pattern) {
    static std::uint8_t counter = 0;
    // The counter fills the top byte, so two calls within the same second and clock tick still
    // differ; after 256 calls it starts again at 0.
    std::uint32_t v = static_cast<std::uint32_t>(std::time(nullptr)) +
                      (static_cast<std::uint32_t>(counter) << 24) +
                      (static_cast<std::uint32_t>(std::clock()) << 8);
    ++counter;
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08x", v);
    std::string name(pattern);
    auto at = name.find("%s");
    if (at != std::string::npos) name.replace(at, 2, hex);
    return name;
}

bool ends_with(std::string_view text, std::string_view suffix) {
    // The sizes are compared first because the subtraction would wrap around for a suffix longer
    // than the text.
    return suffix.size() <= text.size() && text.substr(text.size() - suffix.size()) == suffix;
}

void sanitize_file_name(std::string& name) {
    for (char& c : name) {
        switch (c) {
            case ' ':
            case '/':
            case '\\': c = '_'; break;
            case '"':
            case '*':
            case '<':
            case '>':
            case '?':
            case '|': c = '#'; break;
            default: break;
        }
    }
}

void normalize_dir(std::string& dir) {
    for (char& c : dir)
        if (c == '\\') c = '/';
    if (!dir.empty() && dir.back() != '/') dir.push_back('/');
}

}  // namespace dotra
