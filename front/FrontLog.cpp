// The document API's path into the process log.
#include "front/FrontLog.h"

#include "util/Log.h"

namespace talvo {

void log_trace(const std::string& message) { logTraceText(message); }
void log_info(const std::string& message) { logInformationText(message); }
void log_warning(const std::string& message) { logWarningText(message); }
void log_error(const std::string& message) { logErrorText(message); }

}  // namespace talvo
