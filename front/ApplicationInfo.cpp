/*
 * Stores a name and its text with one map operation whose result tells a new name from a
 * duplicate, so a duplicate leaves no trace message.
 */
#include "front/ApplicationInfo.h"

#include "front/FrontLog.h"
#include "util/StringPackage.h"
#include "util/Utf16.h"

namespace talvo {

int ApplicationInfo::Set(const std::string& name, const std::u16string& value) {
    if (!entries_.emplace(name, value).second) return -1;
    log_trace(StringPackage::format("Setting application info \"%s\" (=%s)", name.c_str(),
                                    utf16_to_utf8_lossy(value).c_str()));
    return static_cast<int>(entries_.size());
}

}  // namespace talvo
