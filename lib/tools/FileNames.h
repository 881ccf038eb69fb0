// File-name helpers shared by the document header, the post-processing and the picture import.
#pragma once

#include <string>
#include <string_view>

namespace dotra {

// Replaces the one "%s" in pattern by eight lower-case hex digits of
// time + counter * 2^24 + clock * 2^8 (32-bit, wrapping); the 8-bit counter advances on every call.
std::string make_temp_name(std::string_view pattern);

// Exact, case-sensitive suffix test.
bool ends_with(std::string_view text, std::string_view suffix);

// Space, '/' and '\' become '_'; '"', '*', '<', '>', '?' and '|' become '#'.
void sanitize_file_name(std::string& name);

// Backslashes become slashes; a non-empty text gets a trailing '/'.
void normalize_dir(std::string& dir);

}  // namespace dotra
