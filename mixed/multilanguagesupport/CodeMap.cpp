/*
 * Builds the table from Unicode units to 16-bit codes out of a text file. The file reader passes
 * on only lines that fit its buffer, the line parser takes two hex numbers from each, and the
 * store step keeps the first nonzero code a unit gets, so the order of lines matters.
 */
#include "mixed/multilanguagesupport/CodeMap.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

#include "util/Scan.h"

namespace dotra {

namespace {

struct FileClose {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

bool CodeMap::add(std::uint32_t code, std::uint32_t unicode) {
    // Zero marks a free entry, so a unit stored with code 0 stays open for a later line.
    if (unicode >= 0x10000 || codes_[unicode] != 0) return false;
    codes_[unicode] = static_cast<std::uint16_t>(code);
    return true;
}

bool CodeMap::add_line(const char* line) {
    unsigned code = 0, unicode = 0;
    std::string_view text(line);
    if (!scan_hex(text, code) || !scan_hex(text, unicode)) return false;
    add(code, unicode);
    return true;
}

bool read_code_map_file(CodeMap& map, const std::string& path) {
    std::unique_ptr<std::FILE, FileClose> file(std::fopen(path.c_str(), "r"));
    if (!file) return false;
    char line[1024];
    bool continuation = false;  // the buffer holds the rest of a line that was too long
    while (std::fgets(line, sizeof line, file.get())) {
        // A last line without a newline still counts as complete, because end of file was reached.
        bool complete = std::strchr(line, '\n') != nullptr || std::feof(file.get());
        if (!continuation && complete) map.add_line(line);
        continuation = !complete;
    }
    return !std::ferror(file.get());  // a directory opens, but reads fail
}

}  // namespace dotra
