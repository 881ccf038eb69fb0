/*
 * Converts and compares XMLCh text, taking a null pointer as empty when converting and as no match
 * when comparing.
 */
#include "front/XercesText.h"

#include <algorithm>

#include "util/Utf16.h"

namespace talvo {

std::string narrow_from_xml(const XMLCh* text) { return text ? utf16_to_utf8_lossy(text) : std::string(); }

std::u16string xml_from_narrow(std::string_view text) { return utf8_to_utf16(text); }

std::u16string lower_ascii(std::u16string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; });
    return text;
}

// Only text is folded, so lowerWord must already be lower case or nothing with letters matches.
bool equals_ignoring_case(const XMLCh* text, std::u16string_view lowerWord) {
    return text && lower_ascii(text) == lowerWord;
}

}  // namespace talvo
