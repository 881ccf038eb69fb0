// The engine's verbose log: only with the verbose switch; each line is preceded by the innermost
// indentation of the open elements.
#pragma once

namespace dotra {

void engine_log(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace dotra
