// Engine switch strings and the names of the engine's temporary input files. Pure functions.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace talvo {

// Splits a switch string at blanks; a blank between double quotes belongs to the token, and the quote
// characters themselves are dropped. An unmatched quote runs to the end of the string.
std::vector<std::string> tokenize_switches(std::string_view switches);

// The directory part of a temporary name: TEMP, else TMP, else TMPDIR (absent or empty values are
// skipped), backslashes turned into slashes, with a trailing "/" when not empty.
std::string temp_directory(const char* temp, const char* tmp, const char* tmpdir);

// directory + "dotra_" + low 32 bits of (now * 10 + counter % 10) + ".xml".
std::string temp_input_name(const std::string& directory, std::time_t now, uint32_t counter);

}  // namespace talvo
