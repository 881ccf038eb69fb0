// The document API's path into the process log: one function per level, taking a finished text
// (StringPackage::format builds them).
#pragma once

#include <string>

namespace talvo {

void log_trace(const std::string& message);
void log_info(const std::string& message);
void log_warning(const std::string& message);
void log_error(const std::string& message);

}  // namespace talvo
