/*
 * Looks up the platform's text for an error code, formatting a fallback when the lookup returns
 * null.
 */
#include "util/ErrorCodeText.h"

#include "platform/WinError.h"
#include "util/TalvoException.h"

namespace talvo {

std::string error_code_text(std::uint32_t code) {
    if (const char* text = platform::systemErrorText(code)) return text;
    return formatMessage("**Error code %d does not exist !!!", code);
}

}  // namespace talvo
