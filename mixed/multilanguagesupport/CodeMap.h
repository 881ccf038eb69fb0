// Code maps of the multilingual text: Unicode code point of the Basic Multilingual Plane -> JIS or
// Shift-JIS code, read from the text files of the installation ("<code> <unicode>" in hexadecimal per
// line).
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace dotra {

class CodeMap {
  public:
    // The code of a unit, 0 when it has no mapping.
    std::uint16_t code(std::uint16_t unicode) const { return codes_[unicode]; }

    // Stores code (its low 16 bits) for unicode unless unicode lies above U+FFFF or already has a code.
    // Returns whether it was stored.
    bool add(std::uint32_t code, std::uint32_t unicode);

    // Uses a line that holds two hexadecimal numbers (a "0x" prefix is accepted), code first; any other
    // line is skipped. Returns whether the line held a pair.
    bool add_line(const char* line);

    void clear() { codes_.fill(0); }

  private:
    std::array<std::uint16_t, 65536> codes_{};
};

// Reads a code-map file into map (lines of up to 1023 characters; the rest of a longer line is not
// used). Returns false when the file cannot be opened or read.
bool read_code_map_file(CodeMap& map, const std::string& path);

}  // namespace dotra
