/*
 * Checks FilePackage::deleteFile on real files in a temporary directory: its result, and whether
 * the file is gone afterwards.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "test/support/TempDir.h"
#include "util/FilePackage.h"

namespace talvo {
namespace {

class FilePackageTest : public ::testing::Test {
  protected:
    std::string make(const char* name, mode_t mode) {
        std::string path = (dir / name).string();
        // The temporary stream closes at the end of this statement, so the content is written
        // before the mode may turn read-only.
        std::ofstream(path) << "x";
        ::chmod(path.c_str(), mode);
        return path;
    }
    // Must stay above dir, which is initialised from it.
    test_support::TempDir temp{"talvo-file"};
    std::filesystem::path dir = temp.path();
};

TEST_F(FilePackageTest, DeletesFilesAndHonoursReadOnly) {
    std::string plain = make("plain.xml", 0644);
    EXPECT_TRUE(FilePackage::deleteFile(plain, false));
    EXPECT_FALSE(std::filesystem::exists(plain));
    EXPECT_TRUE(FilePackage::deleteFile(plain, false)) << "a missing file is not an error";

    std::string locked = make("locked.xml", 0444);
    // POSIX lets a file be unlinked whatever its own mode, so the refusal has to come from
    // deleteFile. Passing true lifts it.
    EXPECT_FALSE(FilePackage::deleteFile(locked, false));
    EXPECT_TRUE(std::filesystem::exists(locked));
    EXPECT_TRUE(FilePackage::deleteFile(locked, true));
    EXPECT_FALSE(std::filesystem::exists(locked));

    std::filesystem::create_directory(dir / "sub");
    // A directory is refused even with the flag set.
    EXPECT_FALSE(FilePackage::deleteFile((dir / "sub").string(), true));
    EXPECT_TRUE(std::filesystem::exists(dir / "sub"));
}

}  // namespace
}  // namespace talvo
