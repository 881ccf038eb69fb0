/*
 * Maps engine codes to their fixed descriptions and raises engine errors as exceptions. The abort
 * functions all end in the overload that takes a reason, which does the throwing: the printf-style
 * one formats its detail first, and the one without a reason passes an empty one. The source
 * position is added to the error text alone, so the detail and what() stay free of it.
 */
#include "lib/EngineError.h"

#include <cstdarg>
#include <cstdio>

#include "lib/tools/TextFormat.h"

namespace dotra {

namespace {

struct CodeText {
    int code;
    const char* text;
};

// Fixed descriptions of the engine codes.
constexpr CodeText kCodeTexts[] = {
    {0, "Undefined error code."},
    {1, "Unspecified error"},
    {2, "Input switch error"},
    {3, "Out of memory"},
    {4, "File not found"},
    {5, "I/O error"},
    {6, "XML parse error"},
    {7, "Unknown dot renderer"},
    {8, "Obsolete DOTRA Version"},
    {9, "Grid param missing"},
    {10, "Template XML include error"},
    {11, "Template XML file not found"},
    {12, "Template XML error"},
    {13, "Unrecognized image encoder"},
    {14, "Exceeded max pages"},
    {19, "Image conversion error"},
    {20, "in dotcode data stream"},
    {21, "dotcode cuts page boundaries"},
    {22, "Paper element not found."},
    {23, "Illegal paper adress."},
    {24, "All PS Forms has been used up."},
    {25, "Malformed stroke payload"},
    {26, "Getting printer list"},
    {27, "Printing Failed"},
    {28, "Unicode Conversion failed"},
    {29, "Environment variable $DOTRAHOME should point to DOTRA root"},
};

}  // namespace

const char* engine_error_description(int code) {
    for (const auto& entry : kCodeTexts)
        if (entry.code == code) return entry.text;
    // A code without an entry, such as 15, gets the text of entry 0, so the result is never null.
    // This relies on code 0 staying first in the table.
    return kCodeTexts[0].text;
}

// Each text is cut on its own. The position stands after the detail in the error text, so a detail
// of 1023 characters or more leaves no room for file and line there.
EngineError::EngineError(int code, const std::string& detail, const std::string& text,
                         const std::string& reason)
    : std::runtime_error(detail.substr(0, kErrorTextCapacity)),
      code_(code),
      text_(text.substr(0, kErrorTextCapacity)),
      detail_(detail.substr(0, kErrorTextCapacity)),
      reason_(reason.substr(0, kErrorTextCapacity)) {}

void engine_abort_at(const char* file, int line, int code, const std::string& detail) {
    engine_abort_at(file, line, code, detail, "");
}

void engine_abort_at(const char* file, int line, int code, const std::string& detail,
                     const std::string& reason) {
    throw EngineError(code, detail, detail + "\n" + file + ":" + std::to_string(line), reason);
}

void engine_abort_format_at(const char* file, int line, int code, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string detail = vformat_text(format, args);
    // The list must be ended before the abort call, which throws and does not come back.
    va_end(args);
    engine_abort_at(file, line, code, detail);
}

}  // namespace dotra
