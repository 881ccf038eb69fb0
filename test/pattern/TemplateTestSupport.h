// Helpers for the template tests: a private temporary directory with small template files, reading
// them into a dictionary, and catching engine aborts.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "lib/EngineError.h"
#include "pattern/TemplateReader.h"
#include "test/support/Capture.h"
#include "test/support/TempDir.h"

namespace dotra::test {

using test_support::TempDir;

// Lengths as the engine reads them at run start: points with "pt", millimetres without a unit.
inline double test_length(const char* text) {
    if (!text) return 0;
    char* end = nullptr;
    const double number = std::strtod(text, &end);
    return std::string(end) == "pt" ? number : number * 2.834645669291339;
}

// Runs f; returns the engine error code it raised, or 0. error_text, when given, receives the error's
// text.
template <class F>
int engine_code(F&& f, std::string* error_text = nullptr) {
    try {
        f();
    } catch (const EngineError& e) {
        if (error_text) *error_text = e.text();
        return e.code();
    }
    return 0;
}

struct ReadResult {
    int code = 0;
    std::string out;
    std::string err;
    std::string error_text;  // of the engine error, when there was one
};

// Reads the file into the dictionary, capturing standard output and standard error.
inline ReadResult read_capturing(TemplateDictionary& dictionary, const std::string& path) {
    ReadResult result;
    const auto captured = test_support::capture_output([&] {
        result.code =
            engine_code([&] { read_template_file(dictionary, path, test_length); }, &result.error_text);
    });
    result.out = captured.out;
    result.err = captured.err;
    return result;
}

// A template file: the body wrapped in the ignored root element.
inline std::string templates_xml(const std::string& body) {
    return "<?xml version=\"1.0\"?>\n<property-root>\n" + body + "</property-root>\n";
}

}  // namespace dotra::test
