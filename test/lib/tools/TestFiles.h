// Helpers for tests that run programs: the shared temporary directory, working-directory and
// whole-file helpers under the names these tests use.
#pragma once

#include <filesystem>
#include <string>

#include "test/support/Files.h"
#include "test/support/TempDir.h"

namespace dotra::test {

using test_support::read_file;
using test_support::TempDir;
using test_support::WorkingDir;
using test_support::write_file;

inline bool exists(const std::filesystem::path& path) { return std::filesystem::exists(path); }

}  // namespace dotra::test
