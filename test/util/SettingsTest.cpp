/*
 * Checks how a setting is looked up: the user's value first, then the machine's, then the caller's
 * default, which is normally written back into the user's key. Tests fill the hives with raw
 * registry calls before constructing Settings, then read through it and look at both the hive and
 * the log. Errors in a hive or a value are logged and end in a fallback value, whereas an invalid
 * settings path throws from the constructor. The fixture's hive files, debug capture and recorder
 * are fresh for each test.
 */
#include "util/Settings.h"

#include <gtest/gtest.h>

#include "test/platform/HiveTestSupport.h"
#include "test/util/LogRecorder.h"
#include "util/TalvoException.h"

namespace talvo {
namespace {

using namespace platform;

class SettingsTest : public test::TempHives {
  protected:
    // Creates the key if needed and stores the value without going through Settings, so the log
    // stays free of its messages. A failed ASSERT leaves this helper, not the calling test.
    void setDword(HKEY root, const std::string& key, const std::string& name, DWORD value) {
        RegKey k;
        ASSERT_EQ(RegCreateKeyEx(root, key, KEY_ALL_ACCESS, k.out()), ERROR_SUCCESS);
        ASSERT_EQ(RegSetDword(k.get(), name, value), ERROR_SUCCESS);
    }
    // Gives nullopt when the key or the value cannot be read. It opens the key for reading, so
    // looking does not create what the test wants to find absent.
    std::optional<DWORD> userValue(const std::string& name) {
        RegKey k;
        DWORD v = 0;
        if (RegOpenKeyEx(HKEY_CURRENT_USER, kUserKey, KEY_READ, k.out()) != ERROR_SUCCESS)
            return std::nullopt;
        if (RegQueryDword(k.get(), name, &v) != ERROR_SUCCESS) return std::nullopt;
        return v;
    }
    static constexpr const char* kUserKey = "Software\\Talvo\\KTS\\SheetMaker";

    test::DebugOutputCapture debug;
    test::LogRecorder log;
};

TEST_F(SettingsTest, ConstructionCreatesNothing) {
    Settings settings(kSheetMakerSettingsPath);
    EXPECT_FALSE(settings.hasUserKey());
    EXPECT_FALSE(settings.hasMachineKey());
    EXPECT_TRUE(settings.writeDefaults());
    // Comparing the whole log shows that missing keys are no error: construction leaves one trace
    // line and no creation message.
    EXPECT_EQ(log.entries, (std::vector<test::LogEntry>{
                               {LogLevel::Trace, "Settings instance constructed: Talvo/KTS/SheetMaker"}}));
    EXPECT_FALSE(std::filesystem::exists(userHive));
    EXPECT_FALSE(std::filesystem::exists(machineHive));
}

TEST_F(SettingsTest, ADefaultIsWrittenBackIntoTheUsersKey) {
    Settings settings(kSheetMakerSettingsPath);
    // Nothing is stored yet, so the default is returned and also saved; the same happens to the
    // false below, which is stored as 0.
    EXPECT_EQ(settings.readNumber("ConsoleLogLevel", 6), 6);
    EXPECT_FALSE(settings.readBool("KeepTempFiles", false));
    EXPECT_EQ(userValue("ConsoleLogLevel"), 6u);
    EXPECT_EQ(userValue("KeepTempFiles"), 0u);
    // The user key did not exist at construction, so this flag must change once the first default
    // has been written.
    EXPECT_TRUE(settings.hasUserKey());
    EXPECT_TRUE(log.has(LogLevel::Information, "Created new registry key: Software\\Talvo\\KTS\\SheetMaker"));
    // Names with key parts create the key below the settings key.
    EXPECT_EQ(settings.readNumber("Sub/Level", -3), -3);
    RegKey k;
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, std::string(kUserKey) + "\\Sub", KEY_READ, k.out()),
              ERROR_SUCCESS);
    DWORD v = 0;
    EXPECT_EQ(RegQueryDword(k.get(), "Level", &v), ERROR_SUCCESS);
    // Negative numbers are stored as their 32-bit two's complement, so -3 becomes 4294967293.
    EXPECT_EQ(v, static_cast<DWORD>(-3));
}

TEST_F(SettingsTest, TheUserValueWinsOverTheMachineValue) {
    struct Case {
        std::optional<DWORD> user, machine;
        std::int32_t expected;
        // The one message expected above Trace level, or nullopt when the lookup should pass
        // quietly.
        std::optional<test::LogEntry> line;
    };
    // The default is 6 throughout. A user value of 1 over a machine value of 3 looks deliberate
    // and gives an Information line; a user value of 6 equals the default and gives a Warning.
    // Equal values, or a value on one side alone, give no message. 0xFFFFFFFF must come back as
    // -1.
    const Case cases[] = {
        {std::nullopt, 2u, 2, std::nullopt},
        {1u, std::nullopt, 1, std::nullopt},
        {1u, 1u, 1, std::nullopt},
        {1u, 3u, 1,
         test::LogEntry{LogLevel::Information,
                        "User value for 'ConsoleLogLevel' (1) hides machine value (3)"}},
        {6u, 3u, 6,
         test::LogEntry{LogLevel::Warning,
                        "Default user value for 'ConsoleLogLevel' (6) hides machine value (3)"}},
        {0xFFFFFFFFu, std::nullopt, -1, std::nullopt},
    };
    for (const auto& c : cases) {
        // Both hive files are removed so that values from the previous case cannot leak into this
        // one.
        std::filesystem::remove(userHive);
        std::filesystem::remove(machineHive);
        if (c.user) setDword(HKEY_CURRENT_USER, kUserKey, "ConsoleLogLevel", *c.user);
        if (c.machine) setDword(HKEY_LOCAL_MACHINE, kUserKey, "ConsoleLogLevel", *c.machine);
        log.entries.clear();
        Settings settings(kSheetMakerSettingsPath);
        EXPECT_EQ(settings.readNumber("ConsoleLogLevel", 6), c.expected);
        // Trace lines are left out of the count because construction writes one in each case.
        size_t notes = log.count(LogLevel::Information) + log.count(LogLevel::Warning);
        if (c.line) {
            EXPECT_TRUE(log.has(c.line->level, c.line->message)) << c.line->message;
            EXPECT_EQ(notes, 1u);
        } else {
            EXPECT_EQ(notes, 0u) << log.entries.back().message;
        }
        // In the first case the user value must still be absent: a machine value was found, so the
        // default 6 is not saved.
        EXPECT_EQ(userValue("ConsoleLogLevel"), c.user) << "nothing is written when a value was found";
    }
    // The alert comes from the case with user value 6 and machine value 3; the capture spans the
    // whole loop, hence a search.
    EXPECT_NE(
        debug.text().find("Alert - Default user value hides machine value\nuserValue=6, machineValue=3\n"),
        std::string::npos);
}

TEST_F(SettingsTest, BooleansAreReportedAsTrueAndFalse) {
    setDword(HKEY_CURRENT_USER, kUserKey, "KeepTempFiles", 1);
    setDword(HKEY_LOCAL_MACHINE, kUserKey, "KeepTempFiles", 0);
    Settings settings(kSheetMakerSettingsPath);
    EXPECT_TRUE(settings.readBool("KeepTempFiles", false));
    EXPECT_TRUE(
        log.has(LogLevel::Information, "User value for 'KeepTempFiles' (true) hides machine value (false)"));
}

TEST_F(SettingsTest, TheMachineCanTurnOffWritingDefaults) {
    // The switch sits in the machine's Software\Talvo key, above the settings key itself. With 0
    // the default is still returned, but no user hive file appears.
    setDword(HKEY_LOCAL_MACHINE, "Software\\Talvo", "WriteDefaultValues", 0);
    Settings settings(kSheetMakerSettingsPath);
    EXPECT_FALSE(settings.writeDefaults());
    EXPECT_EQ(settings.readNumber("ConsoleLogLevel", 6), 6);
    EXPECT_FALSE(std::filesystem::exists(userHive));
}

TEST_F(SettingsTest, PathsOfOneToThreeComponents) {
    // Four components are one too many, and "//" yields none at all.
    for (const char* bad : {"Talvo/KTS/SheetMaker/More", "", "//"}) {
        try {
            Settings settings(bad);
            ADD_FAILURE() << bad;
        } catch (const TalvoException& e) {
            EXPECT_EQ(e.message(), std::string("Settings - invalid path: ") + bad);
        }
    }
    EXPECT_NE(debug.text().find("Assertion failed - tmp.size() <= 3"), std::string::npos);
    EXPECT_NE(debug.text().find("Assertion failed - !settingsPath.empty()"), std::string::npos);
    // A single component places the values directly in Software\Talvo.
    Settings one("Talvo");
    EXPECT_EQ(one.readNumber("X", 4), 4);
    RegKey k;
    DWORD v = 0;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Talvo", KEY_READ, k.out()), ERROR_SUCCESS);
    EXPECT_EQ(RegQueryDword(k.get(), "X", &v), ERROR_SUCCESS);
}

TEST_F(SettingsTest, AStringValueGivesTheDefaultAndTheTypeError) {
    RegKey k;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, kUserKey, KEY_ALL_ACCESS, k.out()), ERROR_SUCCESS);
    ASSERT_EQ(RegSetString(k.get(), "ConsoleLogLevel", "2"), ERROR_SUCCESS);
    Settings settings(kSheetMakerSettingsPath);
    // The type error is caught inside readNumber, which logs it and returns the default. The
    // default must not be written back, since that would overwrite the user's string, as the check
    // on "2" below confirms.
    EXPECT_EQ(settings.readNumber("ConsoleLogLevel", 6), 6);
    EXPECT_TRUE(log.has(
        LogLevel::Error,
        "Settings::readNumber - exception caught: Value Software\\Talvo\\KTS\\SheetMaker\\ConsoleLogLevel "
        "has type REG_SZ (should be REG_DWORD)"));
    std::string text;
    EXPECT_EQ(RegQueryString(k.get(), "ConsoleLogLevel", &text), ERROR_SUCCESS);
    EXPECT_EQ(text, "2") << "the wrong value stays as it is";
    // True when readBool returns its default of true, so the string was not taken as a boolean.
    EXPECT_FALSE(settings.readBool("ConsoleLogLevel", true) == false);
    EXPECT_TRUE(log.has(
        LogLevel::Error,
        "Settings::readBool - exception caught: Value Software\\Talvo\\KTS\\SheetMaker\\ConsoleLogLevel "
        "has type REG_SZ (should be REG_DWORD)"));
}

TEST_F(SettingsTest, ACorruptUserHiveGivesDefaultsAndStaysUntouched) {
    const std::string corrupt = "not a hive\n";
    writeText(userHive, corrupt);
    setDword(HKEY_LOCAL_MACHINE, kUserKey, "ConsoleLogLevel", 2);
    Settings settings(kSheetMakerSettingsPath);
    // The constructor survives the broken user hive: it logs the fault and works on without a user
    // key.
    EXPECT_FALSE(settings.hasUserKey());
    EXPECT_TRUE(settings.hasMachineKey());
    EXPECT_EQ(settings.readNumber("ConsoleLogLevel", 6), 2) << "the machine value still counts";
    // Neither hive supplies this value, so the default is used, and saving it must not replace the
    // damaged file.
    EXPECT_EQ(settings.readNumber("Other", 6), 6);
    EXPECT_EQ(readText(userHive), corrupt);
    EXPECT_TRUE(log.has(LogLevel::Error,
                        "Settings::initializeCursors - caught exception: RegOpenKeyEx "
                        "HKEY_CURRENT_USER\\Software failed (" +
                            userHive.string() +
                            ":1: missing header \"TALVO-HIVE 1\"): The configuration registry "
                            "database is corrupt."));
}

// A machine hive the user may read but not write, and a user hive in a directory the user cannot write:
// machine values still count, defaults are used and not written, and nothing breaks.
TEST_F(SettingsTest, HivesThatCannotBeWrittenStillServe) {
    // The machine value is stored while the hive can still be written.
    setDword(HKEY_LOCAL_MACHINE, kUserKey, "ConsoleLogLevel", 1);
    ::chmod(machineHive.c_str(), 0644);
    // Checks inside the callback report through its return code: 1 to 5 tell which step failed, 0
    // means success.
    int rc = runWithoutWriteAccess(dir, [this] {
        Settings settings(kSheetMakerSettingsPath);
        if (!settings.hasMachineKey() || settings.hasUserKey()) return 1;
        if (settings.readNumber("ConsoleLogLevel", 6) != 1) return 2;
        if (settings.readNumber("Other", 7) != 7) return 3;
        if (!log.has(LogLevel::Error,
                     "Settings::initializeCursors - caught exception: Write access to registry key "
                     "Software\\Talvo not granted"))
            return 4;
        // The default for "Other" was returned without being saved, so the user hive must still
        // not exist.
        return std::filesystem::exists(userHive) ? 5 : 0;
    });
    EXPECT_EQ(rc, 0);
}

}  // namespace
}  // namespace talvo
