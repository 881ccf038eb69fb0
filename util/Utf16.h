// Conversions between this system's narrow text, UTF-8, and the UTF-16 text the document model keeps;
// Java hands text over in its modified UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace talvo {

// UTF-8 to UTF-16. Invalid UTF-8 (a stray or missing continuation byte, an overlong form, an encoded
// surrogate, a code point above U+10FFFF) raises TalvoException
// "StringPackage::ansiToWide - MultiByteToWideChar failed: %s" with the system's text for
// ERROR_NO_UNICODE_TRANSLATION and the value offset (the byte where the fault starts).
std::u16string utf8_to_utf16(std::string_view text);

// UTF-16 to UTF-8. An unpaired surrogate raises TalvoException
// "StringPackage::wideToAnsi - WideCharToMultiByte failed: %s" (value offset, in UTF-16 units).
std::string utf16_to_utf8(std::u16string_view text);

// UTF-16 to UTF-8 for messages: never throws; an unpaired surrogate becomes U+FFFD.
std::string utf16_to_utf8_lossy(std::u16string_view text);

// Java's modified UTF-8 (U+0000 as C0 80, every UTF-16 unit on its own, surrogates as three bytes) to
// UTF-16, keeping unpaired surrogates as Java strings may hold them. Anything else raises
// TalvoException "StringPackage::modifiedUtf8ToWide - invalid modified UTF-8" (value offset).
std::u16string modified_utf8_to_utf16(std::string_view text);
// UTF-16 to Java's modified UTF-8.
std::string utf16_to_modified_utf8(std::u16string_view text);

}  // namespace talvo
