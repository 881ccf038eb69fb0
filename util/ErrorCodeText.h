// Texts for Windows-style error codes.
#pragma once

#include <cstdint>
#include <string>

namespace talvo {

// The system's text for the code, or "**Error code %d does not exist !!!" when there is none.
std::string error_code_text(std::uint32_t code);

}  // namespace talvo
