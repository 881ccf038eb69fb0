// Text between the model and Xerces-C: XMLCh is char16_t here, so UTF-16 passes straight through.
#pragma once

#include <string>
#include <string_view>
#include <xercesc/util/XMLString.hpp>

namespace talvo {

inline const XMLCh* xml_text(const std::u16string& text) { return text.c_str(); }
inline std::u16string from_xml(const XMLCh* text) { return text ? std::u16string(text) : std::u16string(); }

// The UTF-8 form of an XMLCh text (for messages and narrow attribute values).
std::string narrow_from_xml(const XMLCh* text);
// An XMLCh text from UTF-8.
std::u16string xml_from_narrow(std::string_view text);

// Lower-case ASCII letters only; the names compared are ASCII words.
std::u16string lower_ascii(std::u16string text);
bool equals_ignoring_case(const XMLCh* text, std::u16string_view lowerWord);

}  // namespace talvo
