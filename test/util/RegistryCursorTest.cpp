/*
 * Checks the cursor that walks registry keys and reads and writes values below them, against hive
 * files set up by the TempHives fixture. A cursor is opened on a root and an existing key, then
 * moves down, creates keys or reaches values through relative paths. Some tests prepare keys with
 * the raw Reg calls, so that they hold types the cursor would not write itself. Failures are
 * compared by exact message through messageOf, and key creation is followed through the recorded
 * log lines.
 */
#include "util/RegistryCursor.h"

#include <gtest/gtest.h>

#include "test/platform/HiveTestSupport.h"
#include "test/util/LogRecorder.h"
#include "util/TalvoException.h"

namespace talvo {
namespace {

using namespace platform;

// The capture and the recorder are members, so each test starts with its own empty log and can
// compare the entries exactly.
class RegistryCursorTest : public test::TempHives {
  protected:
    test::DebugOutputCapture debug;
    test::LogRecorder log;
};

// Runs f and returns the message of the exception it throws. Exceptions that are not an E pass
// through and fail the test; if nothing is thrown, the marker text makes the comparison fail
// visibly.
template <class E = TalvoException, class F>
std::string messageOf(F&& f) {
    try {
        f();
    } catch (const E& e) {
        return e.message();
    }
    return "<nothing thrown>";
}

TEST_F(RegistryCursorTest, ValueTypeNames) {
    // Types without a name, such as 11 and 0, are reported by their number.
    const std::pair<DWORD, const char*> names[] = {
        {REG_BINARY, "REG_BINARY"},     {REG_DWORD, "REG_DWORD"},         {REG_SZ, "REG_SZ"},
        {REG_MULTI_SZ, "REG_MULTI_SZ"}, {REG_EXPAND_SZ, "REG_EXPAND_SZ"}, {11, "unknown registry type: 11"},
        {0, "unknown registry type: 0"}};
    for (auto [type, name] : names) EXPECT_EQ(RegistryCursor::ValueTypeName(type), name);
}

TEST_F(RegistryCursorTest, PathsNameARootAndAnExistingKey) {
    EXPECT_EQ(messageOf([] { RegistryCursor("HKEY_NOWHERE/Software"); }),
              "Invalid registry root: HKEY_NOWHERE");
    EXPECT_EQ(messageOf([] { RegistryCursor("HKEY_CURRENT_USER/Software/Missing"); }),
              "Invalid registry key: HKEY_CURRENT_USER/Software/Missing");
    // ".." is not resolved but refused like a missing key, and descend below does the same,
    // quoting the path as it was given.
    EXPECT_EQ(messageOf([] { RegistryCursor("HKEY_CURRENT_USER/Software/../x"); }),
              "Invalid registry key: HKEY_CURRENT_USER/Software/../x");
    // Both separators are accepted and a trailing one is ignored, so current() gives plain
    // "Software".
    RegistryCursor cursor("HKEY_CURRENT_USER\\Software/");
    EXPECT_EQ(cursor.rootName(), "HKEY_CURRENT_USER");
    EXPECT_EQ(cursor.current(), "Software");
    EXPECT_EQ(cursor.access(), KEY_ALL_ACCESS);
    EXPECT_EQ(messageOf([&] { cursor.descend("a/../b"); }), "Invalid registry key: a/../b");
}

TEST_F(RegistryCursorTest, TheEmptyPathStandsOnTheCompanyKey) {
    RegistryCursor cursor;
    EXPECT_EQ(cursor.rootName(), "HKEY_LOCAL_MACHINE");
    EXPECT_EQ(cursor.current(), "Software\\Talvo");
    EXPECT_TRUE(log.has(LogLevel::Information, "Created new registry key: Software\\Talvo"));
    RegistryCursor again;
    // The count covers both cursors: the first creates the key and logs it, the second finds it
    // and logs nothing.
    EXPECT_EQ(log.count(LogLevel::Information), 1u) << "an existing key is not created again";
}

TEST_F(RegistryCursorTest, KeysAreCreatedParentFirstAndCopiesAreIndependent) {
    RegistryCursor cursor("HKEY_CURRENT_USER/Software");
    EXPECT_FALSE(cursor.keyExists("Talvo/KTS"));
    // Only "Software" exists at this point, so three keys are missing, and each is created and
    // logged in order from the top.
    cursor.createKey("Talvo/KTS\\SheetMaker");
    EXPECT_EQ(log.entries,
              (std::vector<test::LogEntry>{
                  {LogLevel::Information, "Created new registry key: Software\\Talvo"},
                  {LogLevel::Information, "Created new registry key: Software\\Talvo\\KTS"},
                  {LogLevel::Information, "Created new registry key: Software\\Talvo\\KTS\\SheetMaker"},
              }));
    // Key names are matched without regard to case.
    EXPECT_TRUE(cursor.keyExists("talvo\\kts"));

    RegistryCursor copy(cursor);
    // Moving the copy must leave the original where it was, though both see the same stored data.
    copy.descend("Talvo/KTS/SheetMaker");
    copy.writeNumber("ConsoleLogLevel", 3);
    EXPECT_EQ(cursor.current(), "Software");
    EXPECT_EQ(copy.current(), "Software\\Talvo\\KTS\\SheetMaker");
    // Value names may carry key components.
    EXPECT_TRUE(cursor.valueExists("Talvo/KTS/SheetMaker/ConsoleLogLevel"));
    // The last component is the value name and those before it are keys, so this reads the 3
    // written through the copy.
    EXPECT_EQ(cursor.readNumber("Talvo\\KTS\\SheetMaker\\ConsoleLogLevel"), 3u);
    EXPECT_FALSE(cursor.valueExists("Talvo/Nowhere/ConsoleLogLevel"));
    EXPECT_FALSE(cursor.keyExists("Talvo/Nowhere")) << "reading does not create keys";
    // Writing, unlike reading, creates the missing key "New" on the way. The stored 0 then reads
    // as false.
    cursor.writeNumber("Talvo/New/Flag", 0);
    EXPECT_FALSE(cursor.readBool("Talvo/New/Flag"));
    // rfind with position 0 matches at the start alone, so this is a prefix test and leaves the
    // rest of the system text open.
    EXPECT_EQ(messageOf<OSException>([&] { cursor.readNumber("Talvo/New/Absent"); })
                  .rfind("RegQueryValueEx HKEY_CURRENT_USER\\Software\\Talvo\\New\\Absent failed: The system "
                         "cannot find",
                         0),
              0u);
}

TEST_F(RegistryCursorTest, AValueOfAnotherTypeIsNamedInTheError) {
    RegKey key;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\Talvo", KEY_ALL_ACCESS, key.out()), ERROR_SUCCESS);
    // The string "6" looks like a number but is not converted: the reader insists on REG_DWORD and
    // names the type it found.
    ASSERT_EQ(RegSetString(key.get(), "ConsoleLogLevel", "6"), ERROR_SUCCESS);
    const BYTE blob[] = {1};
    ASSERT_EQ(RegSetValueEx(key.get(), "Blob", 12, blob), ERROR_SUCCESS);
    RegistryCursor cursor("HKEY_CURRENT_USER/Software/Talvo");
    EXPECT_EQ(messageOf([&] { cursor.readNumber("ConsoleLogLevel"); }),
              "Value Software\\Talvo\\ConsoleLogLevel has type REG_SZ (should be REG_DWORD)");
    EXPECT_EQ(messageOf([&] { cursor.readBool("Blob"); }),
              "Value Software\\Talvo\\Blob has type unknown registry type: 12 (should be REG_DWORD)");
}

TEST_F(RegistryCursorTest, AReadOnlyCursorRefusesToWrite) {
    RegKey key;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\Talvo", KEY_ALL_ACCESS, key.out()), ERROR_SUCCESS);
    RegistryCursor cursor("HKEY_CURRENT_USER/Software", true);
    EXPECT_TRUE(cursor.isReadOnly());
    EXPECT_EQ(cursor.access(), 131097u);
    cursor.descend("Talvo");  // exists: no write needed
    // Creation goes from the top down, so the error names KTS, the first missing key, and not the
    // full path asked for.
    EXPECT_EQ(messageOf([&] { cursor.createKey("KTS/SheetMaker"); }),
              "Write access to registry key Software\\Talvo\\KTS not granted");
    // Compares the offset at which the system text begins with the length of the text expected
    // before it.
    EXPECT_EQ(messageOf<OSException>([&] { cursor.writeNumber("x", 1); }).find("Access is denied."),
              std::string("RegSetValueEx HKEY_CURRENT_USER\\Software\\Talvo\\x failed: ").size());

    // A machine hive that cannot be written gives a read-only cursor by itself.
    ::setenv("TALVO_MACHINE_HIVE", (dir / "missing-dir" / "machine.reg").c_str(), 1);
    // No read-only flag is passed: the cursor falls back by itself, and creating a key then fails
    // as it does for an explicitly read-only one.
    RegistryCursor machine("HKEY_LOCAL_MACHINE/Software");
    EXPECT_TRUE(machine.isReadOnly());
    EXPECT_EQ(messageOf([] { RegistryCursor(""); }),
              "Write access to registry key Software\\Talvo not granted");
}

TEST_F(RegistryCursorTest, ACorruptHiveGivesAnOSExceptionNamingTheFault) {
    writeText(userHive, "TALVO-HIVE 1\n\"x\"=dword:1\n");
    std::string message = messageOf<OSException>([] { RegistryCursor("HKEY_CURRENT_USER/Software"); });
    EXPECT_EQ(message, "RegOpenKeyEx HKEY_CURRENT_USER\\Software failed (" + userHive.string() +
                           ":2: value line outside a key): The configuration registry database is corrupt.");
}

}  // namespace
}  // namespace talvo
