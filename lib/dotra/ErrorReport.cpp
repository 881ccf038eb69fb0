/*
 * Prints a failed run's error to err, from the engine's code up to the source position. The texts
 * come from the record kept per thread, so the call belongs on the thread that ran the engine,
 * before another run fails there.
 */
#include "lib/dotra/ErrorReport.h"

#include <string>

#include "lib/EngineError.h"
#include "lib/dotra/Dotra.h"

namespace dotra_program {

namespace {

// Trailing newlines are cut so that exactly one ends the output; empty text prints nothing.
void put_lines(std::string text, std::FILE* err) {
    while (!text.empty() && text.back() == '\n') text.pop_back();
    if (!text.empty()) std::fprintf(err, "%s\n", text.c_str());
}

}  // namespace

void report_failure(int result, bool verbose, std::FILE* err) {
    const int code = -result;
    std::fprintf(err, "dotra: error %d: %s\n", code, dotra::engine_error_description(code));
    const dotra::RunResult& failure = dotra::last_failed_run();
    const std::string& detail = failure.detail;
    const std::string& text = failure.text;
    put_lines(detail, err);
    if (!failure.reason.empty()) std::fprintf(err, "dotra: %s\n", failure.reason.c_str());
    // The error text is the detail followed by the source position that raised it.
    if (verbose && text.size() > detail.size() && text.compare(0, detail.size(), detail) == 0)
        put_lines(text.substr(detail.size() + 1), err);
}

}  // namespace dotra_program
