// Engine errors: the fixed code table, the process-wide error text, and engine_abort, which ends the
// current run at once. dotra_main catches the EngineError and returns the negated code.
#pragma once

#include <stdexcept>
#include <string>

#include "lib/dotra.h"  // the public part: engine_error_text, engine_error_description

namespace dotra {

// Codes of the engine; 0 means no error.
enum EngineCode : int {
    kErrUnspecified = 1,
    kErrSwitch = 2,
    kErrMemory = 3,
    kErrFileNotFound = 4,
    kErrIo = 5,
    kErrXmlParse = 6,
    kErrDotRenderer = 7,
    kErrObsoleteVersion = 8,
    kErrGridParam = 9,
    kErrTemplateInclude = 10,
    kErrTemplateNotFound = 11,
    kErrTemplate = 12,
    kErrImageEncoder = 13,
    kErrMaxPages = 14,
    kErrImageConversion = 19,
    kErrDotcodeData = 20,
    kErrDotcodeBounds = 21,
    kErrPaperElement = 22,
    kErrPaperAddress = 23,
    kErrFormsUsedUp = 24,
    kErrStrokePayload = 25,
    kErrPrinterList = 26,
    kErrPrinting = 27,
    kErrUnicode = 28,
    kErrDotrahome = 29,
};

// Thrown by engine_abort; carries the code. Only dotra_main catches it.
class EngineError : public std::runtime_error {
  public:
    EngineError(int code, const std::string& detail) : std::runtime_error(detail), code_(code) {}
    int code() const { return code_; }

  private:
    int code_;
};

// Stores "<detail>\n<file>:<line>" (cut to 1023 characters) as the error text and throws EngineError.
[[noreturn]] void engine_abort_at(const char* file, int line, int code, const std::string& detail);

// The same, with a reason: one line that names what failed and why in the system's words (for
// example "input missing.xml: No such file or directory"). It is kept apart from the detail text, so the
// error text stays as it is; the dotra program prints it under the detail.
[[noreturn]] void engine_abort_at(const char* file, int line, int code, const std::string& detail,
                                  const std::string& reason);

// printf-style detail text.
[[noreturn]] void engine_abort_format_at(const char* file, int line, int code, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

// The detail text of the most recent abort, without the source position.
const std::string& engine_error_detail();

// The reason of the most recent abort; empty when the abort gave none.
const std::string& engine_error_reason();

// Replaces the error text (cut to 1023 characters); for failures that do not come through engine_abort.
void set_engine_error_text(const std::string& text);

}  // namespace dotra

#define engine_abort(code, detail) ::dotra::engine_abort_at(__FILE__, __LINE__, (code), (detail))
#define engine_abort_because(code, detail, reason) \
    ::dotra::engine_abort_at(__FILE__, __LINE__, (code), (detail), (reason))
#define engine_abortf(code, ...) ::dotra::engine_abort_format_at(__FILE__, __LINE__, (code), __VA_ARGS__)
