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

// printf-style detail text.
[[noreturn]] void engine_abort_format_at(const char* file, int line, int code, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

// Replaces the error text (cut to 1023 characters); for failures that do not come through engine_abort.
void set_engine_error_text(const std::string& text);

}  // namespace dotra

#define engine_abort(code, detail) ::dotra::engine_abort_at(__FILE__, __LINE__, (code), (detail))
#define engine_abortf(code, ...) ::dotra::engine_abort_format_at(__FILE__, __LINE__, (code), __VA_ARGS__)
