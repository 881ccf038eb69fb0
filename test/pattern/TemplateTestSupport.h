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

namespace dotra::test {

class TempDir {
  public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "templates-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // Writes a file below the directory (creating folders) and returns its full path.
    std::string write(const std::string& name, const std::string& content) const {
        const std::filesystem::path file = path_ / name;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << content;
        return file.string();
    }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

  private:
    std::filesystem::path path_;
};

// Lengths as the engine reads them at run start: points with "pt", millimetres without a unit.
inline double test_length(const char* text) {
    if (!text) return 0;
    char* end = nullptr;
    const double number = std::strtod(text, &end);
    return std::string(end) == "pt" ? number : number * 2.834645669291339;
}

// Runs f; returns the engine error code it raised, or 0.
template <class F>
int engine_code(F&& f) {
    try {
        f();
    } catch (const EngineError& e) {
        return e.code();
    }
    return 0;
}

struct ReadResult {
    int code = 0;
    std::string out;
    std::string err;
};

// Reads the file into the dictionary, capturing standard output and standard error.
inline ReadResult read_capturing(TemplateDictionary& dictionary, const std::string& path) {
    ReadResult result;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    result.code = engine_code([&] { read_template_file(dictionary, path, test_length); });
    result.err = ::testing::internal::GetCapturedStderr();
    result.out = ::testing::internal::GetCapturedStdout();
    return result;
}

// A template file: the body wrapped in the ignored root element.
inline std::string templates_xml(const std::string& body) {
    return "<?xml version=\"1.0\"?>\n<property-root>\n" + body + "</property-root>\n";
}

}  // namespace dotra::test
