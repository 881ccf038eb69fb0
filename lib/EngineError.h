// Engine errors: the fixed code table, and engine_abort, which ends the current run at once with an
// EngineError that carries the error's texts. The run's end (run_engine) catches it and keeps the texts
// in the run's result; dotra_main returns the negated code.
#pragma once

#include <cstddef>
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

constexpr std::size_t kErrorTextCapacity = 1023;  // the texts of an error are cut to this many characters

// Thrown by engine_abort; carries the code and the texts (each cut to kErrorTextCapacity): the error
// text ("<detail>\n<file>:<line>"), the detail alone (also what()) and the reason, one line that names
// what failed and why in the system's words (for example "input missing.xml: No such file or
// directory"), kept apart from the detail so that the error text stays as it is; empty when none. Only
// the run's end catches it.
class EngineError : public std::runtime_error {
  public:
    EngineError(int code, const std::string& detail, const std::string& text, const std::string& reason);
    int code() const { return code_; }
    const std::string& text() const { return text_; }
    const std::string& detail() const { return detail_; }
    const std::string& reason() const { return reason_; }

  private:
    int code_;
    std::string text_, detail_, reason_;
};

// Throws EngineError with the detail and the source position.
[[noreturn]] void engine_abort_at(const char* file, int line, int code, const std::string& detail);

// The same, with a reason (see EngineError); the dotra program prints it under the detail.
[[noreturn]] void engine_abort_at(const char* file, int line, int code, const std::string& detail,
                                  const std::string& reason);

// printf-style detail text.
[[noreturn]] void engine_abort_format_at(const char* file, int line, int code, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

}  // namespace dotra

#define engine_abort(code, detail) ::dotra::engine_abort_at(__FILE__, __LINE__, (code), (detail))
#define engine_abort_because(code, detail, reason) \
    ::dotra::engine_abort_at(__FILE__, __LINE__, (code), (detail), (reason))
#define engine_abortf(code, ...) ::dotra::engine_abort_format_at(__FILE__, __LINE__, (code), __VA_ARGS__)
