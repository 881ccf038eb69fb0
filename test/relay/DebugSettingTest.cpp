/*
 * Drives the debug setting against a real hive file in a temporary directory: the environment
 * names the file, Open reaches the key, and Read and Write then go through it. Some tests look at
 * the same key through the registry functions, or at the file itself, to see what was stored or
 * left alone. A failure shows as false or as a zero value together with a text in problem, so the
 * tests check the result and the text.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "relay/DebugSetting.h"
#include "test/support/TempDir.h"

namespace relay {
namespace {

namespace tp = talvo::platform;

// Each test has its own user hive.
class DebugSettingTest : public testing::Test {
  protected:
    void SetUp() override {
        dir_ = temp_.path().string();
        hive_ = dir_ + "/user.reg";
        ::setenv("TALVO_USER_HIVE", hive_.c_str(), 1);
    }
    // The variable belongs to the whole process, so it must not go on naming a file in a directory
    // that is about to be removed.
    void TearDown() override { ::unsetenv("TALVO_USER_HIVE"); }
    std::string HiveText() {
        std::ifstream in(hive_);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    test_support::TempDir temp_{"relayhive"};
    std::string dir_;
    std::string hive_;
};

TEST_F(DebugSettingTest, MissingValueIsZeroAndAWrittenValueReadsBack) {
    std::string problem;
    {
        // This setting is destroyed at the end of the block, so the 1 read below cannot come from
        // the object that wrote it.
        DebugSetting setting;
        ASSERT_TRUE(setting.Open(problem)) << problem;
        EXPECT_EQ(setting.Read(problem), 0u);
        EXPECT_EQ(problem, "");
        ASSERT_TRUE(setting.Write(1, problem)) << problem;
    }
    DebugSetting again;
    ASSERT_TRUE(again.Open(problem));
    EXPECT_EQ(again.Read(problem), 1u);
    tp::RegKey key;
    ASSERT_EQ(tp::RegOpenKeyEx(tp::HKEY_CURRENT_USER, "Software\\Talvo\\BtLink", tp::KEY_READ, key.out()),
              tp::ERROR_SUCCESS);
    tp::DWORD value = 0, type = 0;
    EXPECT_EQ(tp::RegQueryDword(key.get(), "debug", &value, &type), tp::ERROR_SUCCESS);
    EXPECT_EQ(type, tp::REG_DWORD);
}

TEST_F(DebugSettingTest, ValueOfAnotherTypeIsZeroWithAProblem) {
    tp::RegKey key;
    ASSERT_EQ(
        tp::RegCreateKeyEx(tp::HKEY_CURRENT_USER, "Software\\Talvo\\BtLink", tp::KEY_ALL_ACCESS, key.out()),
        tp::ERROR_SUCCESS);
    ASSERT_EQ(tp::RegSetString(key.get(), "debug", "1"), tp::ERROR_SUCCESS);
    DebugSetting setting;
    std::string problem;
    ASSERT_TRUE(setting.Open(problem));
    EXPECT_EQ(setting.Read(problem), 0u);
    EXPECT_NE(problem.find("not a REG_DWORD"), std::string::npos) << problem;
}

TEST_F(DebugSettingTest, CorruptHiveIsReportedAndLeftAlone) {
    const std::string garbage = "\x01 not a hive [[[\n";
    std::ofstream(hive_) << garbage;
    DebugSetting setting;
    std::string problem;
    EXPECT_FALSE(setting.Open(problem));
    EXPECT_NE(problem.find("cannot open or create HKEY_CURRENT_USER\\Software\\Talvo\\BtLink"),
              std::string::npos)
        << problem;
    // A write after a failed open must fail too; a fresh hive written over the old file would lose
    // whatever it held.
    EXPECT_FALSE(setting.Write(1, problem));
    EXPECT_EQ(HiveText(), garbage);
}

TEST_F(DebugSettingTest, HiveThatCannotBeReachedIsReported) {
    // A regular file stands where the path needs a directory, so the hive can be neither read nor
    // created, even by root.
    std::ofstream(dir_ + "/file") << "x";
    ::setenv("TALVO_USER_HIVE", (dir_ + "/file/user.reg").c_str(), 1);
    DebugSetting setting;
    std::string problem;
    EXPECT_FALSE(setting.Open(problem));
    EXPECT_NE(problem.find("cannot open or create"), std::string::npos) << problem;
}

TEST_F(DebugSettingTest, WriteToAHiveThatBecameUnwritableIsReported) {
    DebugSetting setting;
    std::string problem;
    ASSERT_TRUE(setting.Open(problem)) << problem;
    // The key is already open, so the write has to notice the change. A directory in the file's
    // place stops root as well, which permission bits would not.
    std::filesystem::remove(hive_);
    std::filesystem::create_directory(hive_);
    EXPECT_FALSE(setting.Write(1, problem));
    EXPECT_NE(problem.find("cannot write the value debug"), std::string::npos) << problem;
}

}  // namespace
}  // namespace relay
