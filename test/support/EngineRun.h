// Runs the engine in-process, as the dotra program would, and returns its code and output.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace test_support {

// The source tree, which holds data/ as an installation directory.
std::string source_home();

struct RunResult {
    int code = 0;
    std::string out, err;  // standard output and standard error of the run
};

// Runs dotra_main with the given arguments (the program name is added) and environment.
RunResult run_dotra(std::vector<std::string> args, std::vector<std::string> env);
// The same with DOTRAHOME set to the source tree and nothing else in the environment.
RunResult run_dotra(std::vector<std::string> args);

struct DocumentRun : RunResult {
    std::string ps;  // the PostScript written
};

// Writes xml to in.xml in dir, runs "-i in.xml -o out.ps -q" plus extra there and reads out.ps back.
DocumentRun run_document(const std::filesystem::path& dir, const std::string& xml,
                         std::vector<std::string> extra = {});

// Runs examples/<name> of the source tree with "-o ps -q" plus extra, from a temporary directory in
// which the examples' pictures are found by their relative names (examples/pictures/...).
RunResult run_example(const std::string& name, const std::filesystem::path& ps,
                      std::vector<std::string> extra = {});

// The XML of a version 1.67 document with the given body.
std::string dotra_document(const std::string& body);

}  // namespace test_support
