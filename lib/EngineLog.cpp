#include "lib/EngineLog.h"

#include <cstdarg>
#include <cstdio>

#include "lib/ParameterStack.h"
#include "lib/Run.h"

namespace dotra {

void engine_log(const char* format, ...) {
    Run* run = current_run();
    if (!run || !run->settings.verbose) return;
    if (run->params) {
        const char* indent = run->params->lookup("indent");
        if (!indent) return;
        std::fputs(indent, stdout);
    }
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
}

}  // namespace dotra
