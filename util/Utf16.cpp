/*
 * Converts text between UTF-8, UTF-16 and Java's modified UTF-8. The standard conversions go
 * through whole code points: decodeOne or the surrogate pairing in utf16ToUtf8 produces one, and
 * appendUtf16 or appendUtf8 writes it. The modified pair handles each UTF-16 unit alone, so
 * unpaired surrogates survive in both directions. The strict conversions raise at the first fault
 * with its offset, and the partial result is dropped.
 */
#include "util/Utf16.h"

#include <optional>

#include "platform/WinError.h"
#include "util/ErrorCodeText.h"
#include "util/ErrorReport.h"

namespace talvo {

namespace {

bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }
bool isHighSurrogate(char32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLowSurrogate(char32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Decodes one UTF-8 sequence at text[pos]; nullopt when it is not valid UTF-8. maxLength 3 with
// surrogates allowed reads Java's modified UTF-8 instead.
std::optional<char32_t> decodeOne(std::string_view text, size_t& pos, size_t maxLength,
                                  bool surrogatesAllowed) {
    unsigned char c = static_cast<unsigned char>(text[pos]);
    size_t length = c < 0x80             ? 1
                    : (c & 0xE0) == 0xC0 ? 2
                    : (c & 0xF0) == 0xE0 ? 3
                    : (c & 0xF8) == 0xF0 ? 4
                                         : 0;
    // The length is checked against the remaining text before any continuation byte is read, so a
    // sequence cut off at the end is refused, not read past.
    if (length == 0 || length > maxLength || pos + length > text.size()) return std::nullopt;
    // The shift leaves the payload bits of the lead byte: 0x1F for length 2, 0x0F for 3, 0x07 for
    // 4. E2 82 AC thus starts with 2 and ends as U+20AC.
    char32_t cp = length == 1 ? c : c & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
        unsigned char d = static_cast<unsigned char>(text[pos + i]);
        if (!isContinuation(d)) return std::nullopt;
        cp = (cp << 6) | (d & 0x3F);
    }
    // The smallest code point that needs each length, indexed by length. C0 80 decodes to 0, below
    // 0x80, and is refused as overlong.
    constexpr char32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMinimum[length] || cp > 0x10FFFF) return std::nullopt;
    if (!surrogatesAllowed && (isHighSurrogate(cp) || isLowSurrogate(cp))) return std::nullopt;
    // pos moves only on success; a failure leaves it at the start of the sequence.
    pos += length;
    return cp;
}

void appendUtf16(std::u16string& out, char32_t cp) {
    if (cp < 0x10000) {
        out.push_back(static_cast<char16_t>(cp));
    } else {
        // Leaves 20 bits, ten for each surrogate: U+1F600 becomes 0xF600, giving D83D and DE00.
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    }
}

// Surrogates are not rejected here but take the three-byte branch, which utf16_to_modified_utf8
// relies on: D83D becomes ED A0 BD.
void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// UTF-16 to UTF-8; an unpaired surrogate becomes replacement, or ends the conversion when that is
// nullopt, with its offset in badOffset.
std::string utf16ToUtf8(std::u16string_view text, std::optional<char32_t> replacement, size_t& badOffset) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t u = text[i];
        // The bound on i + 1 keeps a high surrogate at the very end from reading past the text; it
        // is then handled as unpaired.
        if (isHighSurrogate(u) && i + 1 < text.size() && isLowSurrogate(text[i + 1])) {
            // Also steps i over the low surrogate, so the loop does not meet it again as an
            // unpaired one.
            u = 0x10000 + ((u - 0xD800) << 10) + (text[++i] - 0xDC00);
        } else if (isHighSurrogate(u) || isLowSurrogate(u)) {
            if (!replacement) {
                badOffset = i;
                return out;
            }
            u = *replacement;
        }
        appendUtf8(out, u);
    }
    // npos tells the caller that the whole text was converted, as offset 0 is a possible fault
    // position.
    badOffset = std::string::npos;
    return out;
}

std::string noTranslation() { return error_code_text(platform::ERROR_NO_UNICODE_TRANSLATION); }

}  // namespace

std::u16string utf8_to_utf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (size_t pos = 0; pos < text.size();) {
        size_t start = pos;
        auto cp = decodeOne(text, pos, 4, false);
        if (!cp)
            raise(TalvoException("StringPackage::ansiToWide - MultiByteToWideChar failed: " + noTranslation(),
                                 {namedValue("offset", start)}));
        appendUtf16(out, *cp);
    }
    return out;
}

std::string utf16_to_utf8(std::u16string_view text) {
    size_t bad = 0;
    std::string out = utf16ToUtf8(text, std::nullopt, bad);
    if (bad != std::string::npos)
        raise(TalvoException("StringPackage::wideToAnsi - WideCharToMultiByte failed: " + noTranslation(),
                             {namedValue("offset", bad)}));
    return out;
}

std::string utf16_to_utf8_lossy(std::u16string_view text) {
    size_t bad = 0;
    // With a replacement given, the conversion cannot stop early, so bad needs no check.
    return utf16ToUtf8(text, U'\uFFFD', bad);
}

std::u16string modified_utf8_to_utf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (size_t pos = 0; pos < text.size();) {
        size_t start = pos;
        // Must come before decodeOne, which would refuse this pair as an overlong form.
        if (text.substr(pos, 2) == "\xC0\x80") {
            out.push_back(u'\0');
            pos += 2;
            continue;
        }
        // A raw zero byte is invalid here, since U+0000 has to arrive as C0 80.
        auto cp = text[pos] == '\0' ? std::nullopt : decodeOne(text, pos, 3, true);
        if (!cp)
            raise(TalvoException("StringPackage::modifiedUtf8ToWide - invalid modified UTF-8",
                                 {namedValue("offset", start)}));
        // Three bytes carry at most 0xFFFF, so the cast loses nothing.
        out.push_back(static_cast<char16_t>(*cp));
    }
    return out;
}

std::string utf16_to_modified_utf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char16_t u : text) {
        if (u == 0) {
            out += "\xC0\x80";
        } else {
            appendUtf8(out, u);
        }
    }
    return out;
}

}  // namespace talvo
