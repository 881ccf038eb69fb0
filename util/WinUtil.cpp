/*
 * Turns an error code into the platform's text, or into a message with the number when none
 * exists.
 */
#include "util/WinUtil.h"

#include "platform/WinError.h"
#include "util/TalvoException.h"

namespace talvo::WinUtil {

std::string getErrorMessage(std::uint32_t code) {
    if (const char* text = platform::systemErrorText(code)) return text;
    return formatMessage("**Error code %d does not exist !!!", code);
}

}  // namespace talvo::WinUtil
