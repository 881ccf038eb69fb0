// Golden files: text a test compares as a whole with a file in the source tree, so that extra, missing
// or misordered lines fail. With DOTRA_UPDATE_GOLDEN=1 in the environment the test writes the file
// instead (review the difference before committing it).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "test/support/Files.h"

namespace test_support {

// name is relative to the source tree, e.g. "test/commands/pattern/golden/page.ps".
inline ::testing::AssertionResult matches_golden(const std::string& actual, const std::string& name) {
    const std::filesystem::path file = std::filesystem::path(DOTRA_TEST_SOURCE_HOME) / name;
    const char* update = std::getenv("DOTRA_UPDATE_GOLDEN");
    if (update && std::string(update) == "1") {
        write_file(file, actual);
        return ::testing::AssertionSuccess() << "wrote " << file;
    }
    if (!std::filesystem::exists(file)) return ::testing::AssertionFailure() << "no golden file " << file;
    const std::string expected = read_file(file);
    if (expected == actual) return ::testing::AssertionSuccess();
    std::size_t at = 0;
    while (at < expected.size() && at < actual.size() && expected[at] == actual[at]) ++at;
    const std::size_t line_start = actual.rfind('\n', at == 0 ? 0 : at - 1);
    const std::size_t from = line_start == std::string::npos ? 0 : line_start + 1;
    return ::testing::AssertionFailure() << "differs from " << file << " at byte " << at << "\n--- golden:\n"
                                         << expected.substr(from, 400) << "\n--- actual:\n"
                                         << actual.substr(from, 400);
}

}  // namespace test_support
