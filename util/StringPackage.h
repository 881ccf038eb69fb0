// Small string helpers: printf-style formatting and splitting. The UTF-8/UTF-16 conversions are in
// util/Utf16.h.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace talvo::StringPackage {

// printf-style formatting into a string of any length.
std::string format(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The parts of text between any of the separator characters; empty parts are left out. An empty
// separator set raises TalvoException "StringPackage::split - no separators".
std::vector<std::string> split(std::string_view text, std::string_view separators);

}  // namespace talvo::StringPackage
