// The debugger output channel: one text per call, as OutputDebugString gives it to a debugger.
#pragma once

#include <string_view>

namespace talvo::platform {

// Writes the text to syslog at LOG_DEBUG; when the environment variable TALVO_DEBUG_OUTPUT names a file,
// appends the text to that file instead (one write per call, so texts of several threads or processes
// never interleave). Never throws; a failure to write is ignored, as a debugger that is not there is.
void outputDebugString(std::string_view text) noexcept;

}  // namespace talvo::platform
