// A private temporary directory for a test, and a scoped change of the working directory.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

#include "test/support/Files.h"

namespace test_support {

// A fresh directory below the system's temporary directory (TMPDIR or /tmp as it was at the first use:
// some tests point TMPDIR elsewhere), removed with its contents at the end of the scope.
class TempDir {
  public:
    explicit TempDir(const std::string& prefix = "dotra-test") {
        static const std::filesystem::path base = std::filesystem::temp_directory_path();
        std::string pattern = (base / (prefix + "-XXXXXX")).string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed for " + pattern);
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // The full path of a name below the directory.
    std::string file(const std::string& name) const { return (path_ / name).string(); }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }
    // Writes a file below the directory (creating folders) and returns its full path.
    std::string write(const std::string& name, const std::string& bytes) const {
        const std::filesystem::path target = path_ / name;
        std::filesystem::create_directories(target.parent_path());
        write_file(target, bytes);
        return target.string();
    }
    std::string read(const std::string& name) const { return read_file(path_ / name); }

  private:
    std::filesystem::path path_;
};

// Changes the working directory for the scope (tests that make files with relative names).
class WorkingDir {
  public:
    explicit WorkingDir(const std::filesystem::path& dir) : saved_(std::filesystem::current_path()) {
        std::filesystem::current_path(dir);
    }
    ~WorkingDir() {
        std::error_code ignored;
        std::filesystem::current_path(saved_, ignored);
    }
    WorkingDir(const WorkingDir&) = delete;
    WorkingDir& operator=(const WorkingDir&) = delete;

  private:
    std::filesystem::path saved_;
};

// A fixture whose tests each run in their own new temporary directory as the working directory (the
// engine makes its temporary files in the current directory).
class WorkDirTest : public ::testing::Test {
  protected:
    const std::filesystem::path& dir() const { return temp_.path(); }

  private:
    TempDir temp_{"dotra-work"};
    WorkingDir cwd_{temp_.path()};
};

}  // namespace test_support
