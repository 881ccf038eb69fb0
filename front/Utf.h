// UTF-8 <-> UTF-16 for the texts of the document model. Pure functions; malformed input never stops a
// conversion: each bad sequence becomes U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace talvo {

std::u16string utf8_to_utf16(std::string_view text);
std::string utf16_to_utf8(std::u16string_view text);

}  // namespace talvo
