/*
 * Builds the exception objects: each takes over its message and named values and records the
 * source position handed in.
 */
#include "util/TalvoException.h"

#include "util/ErrorCodeText.h"

namespace talvo {

TalvoException::TalvoException(std::string message, NamedValues values, std::source_location where)
    : mMessage(std::move(message)),
      mFile(where.file_name()),
      mLine(static_cast<int>(where.line())),
      mValues(std::move(values)) {}

std::string joinNamedValues(const NamedValues& values) {
    std::string text;
    for (const auto& v : values) {
        if (!text.empty()) text += ", ";
        text += v.name + "=" + v.value;
    }
    return text;
}

// The base is constructed before mSystemText, so the text is looked up anew for the message;
// passing where on keeps the caller's position instead of this constructor's.
OSException::OSException(std::uint32_t dwRet, const std::string& context, NamedValues values,
                         std::source_location where)
    : TalvoException(context.empty() ? error_code_text(dwRet) : context + ": " + error_code_text(dwRet),
                     std::move(values), where),
      mDwRet(dwRet),
      mSystemText(error_code_text(dwRet)) {}

}  // namespace talvo
