// Helpers for engine tests: a private working directory, files, captured output, in-process runs.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "lib/dotra.h"

namespace dotra::testing {

// The source tree, which holds data/ as an installation directory.
inline std::string source_home() { return DOTRA_TEST_SOURCE_HOME; }

inline void write_file(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Each test works in its own new directory (temporary files of the engine are made in the current
// directory), removed afterwards.
class WorkDirTest : public ::testing::Test {
protected:
    void SetUp() override {
        old_ = std::filesystem::current_path();
        auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = std::filesystem::temp_directory_path() /
               ("dotra-" + std::string(info->name()) + "-" + std::to_string(getpid()));
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        std::filesystem::current_path(dir_);
    }
    void TearDown() override {
        std::filesystem::current_path(old_);
        std::filesystem::remove_all(dir_);
    }
    const std::filesystem::path& dir() const { return dir_; }

private:
    std::filesystem::path old_, dir_;
};

struct RunResult {
    int code = 0;
    std::string out, err;
};

// Runs dotra_main in-process with the given arguments (the program name is added) and environment.
inline RunResult run_dotra(std::vector<std::string> args, std::vector<std::string> env) {
    args.insert(args.begin(), "dotra");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::fflush(stdout);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    RunResult r;
    r.code = dotra_main(static_cast<int>(args.size()), argv.data(), envp.data());
    std::fflush(stdout);
    r.out = ::testing::internal::GetCapturedStdout();
    r.err = ::testing::internal::GetCapturedStderr();
    return r;
}

inline RunResult run_dotra(std::vector<std::string> args) {
    return run_dotra(std::move(args), {"DOTRAHOME=" + source_home()});
}

}  // namespace dotra::testing
