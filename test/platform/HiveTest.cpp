/*
 * Exercises the registry calls against real hive files in a temporary place, from single keys up
 * to writers in several processes. Handles do not hold a private copy of the data: tests change
 * the file directly and expect the next call to notice. The user and machine hives are separate
 * files, so a fault in one must not affect the other. Rights are checked twice, by what a handle
 * was opened for and by whether the file can be written. Failed calls must leave the file's text
 * untouched, and several tests read it back to confirm that.
 */
#include "platform/registry/Hive.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <thread>

#include "platform/registry/HiveFile.h"
#include "test/platform/HiveTestSupport.h"

namespace talvo::platform {
namespace {

using HiveTest = talvo::test::TempHives;

TEST_F(HiveTest, CreatesKeysAndKeepsTypedValues) {
    RegKey key;
    DWORD how = 0;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\Talvo\\BtLink", KEY_ALL_ACCESS, key.out(), &how),
              ERROR_SUCCESS);
    EXPECT_EQ(how, REG_CREATED_NEW_KEY);
    ASSERT_EQ(RegSetDword(key.get(), "debug", 1), ERROR_SUCCESS);
    ASSERT_EQ(RegSetString(key.get(), "Host", "127.0.0.1"), ERROR_SUCCESS);

    // A second handle under another spelling, while the first is still open, must reach the same
    // key and see its values.
    RegKey again;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "software\\TALVO\\btlink", KEY_ALL_ACCESS, again.out(), &how),
              ERROR_SUCCESS);
    EXPECT_EQ(how, REG_OPENED_EXISTING_KEY);
    DWORD value = 0, type = 0;
    EXPECT_EQ(RegQueryDword(again.get(), "DEBUG", &value), ERROR_SUCCESS);
    EXPECT_EQ(value, 1u);
    std::string text;
    EXPECT_EQ(RegQueryString(again.get(), "host", &text), ERROR_SUCCESS);
    EXPECT_EQ(text, "127.0.0.1");
    std::vector<BYTE> data;
    EXPECT_EQ(RegQueryValueEx(again.get(), "Host", &type, &data), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    // The string was set without a terminator, yet the raw data ends with one.
    EXPECT_EQ(data.back(), 0);

    // Wrong types stay wrong types.
    EXPECT_EQ(RegQueryDword(again.get(), "Host", &value, &type), ERROR_UNSUPPORTED_TYPE);
    // The actual type is reported even though the call fails, so a caller can tell what is stored.
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(RegQueryString(again.get(), "debug", &text), ERROR_UNSUPPORTED_TYPE);
    EXPECT_EQ(RegQueryDword(again.get(), "absent", &value), ERROR_FILE_NOT_FOUND);
    const BYTE two[2] = {1, 2};
    // The call refuses a dword that is not four bytes long, although the hive format itself can
    // carry one.
    EXPECT_EQ(RegSetValueEx(again.get(), "short", REG_DWORD, two), ERROR_INVALID_PARAMETER);

    EXPECT_EQ(RegDeleteValue(again.get(), "debug"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValue(again.get(), "debug"), ERROR_FILE_NOT_FOUND);
    // Host directly follows the key line only because the deletion of debug has reached the file.
    EXPECT_NE(readText(userHive).find("[Software\\Talvo\\BtLink]\n\"Host\"=sz:\"127.0.0.1\"\n"),
              std::string::npos)
        << readText(userHive);
    // Writing to the user hive must not bring the machine file into being.
    EXPECT_FALSE(std::filesystem::exists(machineHive));
}

TEST_F(HiveTest, OpeningChecksPathsHandlesAndRights) {
    RegKey key;
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Missing", KEY_READ, key.out()),
              ERROR_FILE_NOT_FOUND);
    // A failed open leaves the holder empty.
    EXPECT_FALSE(key);
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software", KEY_READ, key.out()), ERROR_SUCCESS)
        << "Software always exists";
    for (const char* bad : {"\\Software", "Software\\", "a\\\\b", "a\tb"}) {
        RegKey k;
        EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, bad, KEY_READ, k.out()), ERROR_INVALID_PARAMETER) << bad;
        EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, bad, KEY_READ, k.out()), ERROR_INVALID_PARAMETER) << bad;
    }
    // A handle opened for reading cannot write, nor create below it.
    EXPECT_EQ(RegSetDword(key.get(), "x", 1), ERROR_ACCESS_DENIED);
    RegKey child;
    EXPECT_EQ(RegCreateKeyEx(key.get(), "Child", KEY_ALL_ACCESS, child.out()), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegKeyAccess(key.get()), KEY_READ);

    // Takes the handle out of its holder so that the test closes it by hand. The second close must
    // recognise a handle that is no longer valid.
    HKEY raw = key.release();
    EXPECT_EQ(RegCloseKey(raw), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(raw), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegCloseKey(nullptr), ERROR_INVALID_HANDLE);
    // Closing a predefined root succeeds, although it was never opened.
    EXPECT_EQ(RegCloseKey(HKEY_CURRENT_USER), ERROR_SUCCESS);
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software", KEY_READ, nullptr), ERROR_INVALID_PARAMETER);

    // HKEY_USERS has no hive: nothing below it, nothing to write.
    EXPECT_EQ(RegOpenKeyEx(HKEY_USERS, "x", KEY_READ, key.out()), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegCreateKeyEx(HKEY_USERS, "x", KEY_ALL_ACCESS, key.out()), ERROR_ACCESS_DENIED);
    // HKEY_CLASSES_ROOT lies in the machine hive.
    ASSERT_EQ(RegCreateKeyEx(HKEY_CLASSES_ROOT, ".ps", KEY_ALL_ACCESS, key.out()), ERROR_SUCCESS);
    // The key made under the classes root is found by its full path in the machine hive.
    EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\Classes\\.ps", KEY_READ, child.out()),
              ERROR_SUCCESS);
}

TEST_F(HiveTest, AKeyRemovedBehindAHandleIsReportedAsDeleted) {
    RegKey key;
    ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, "Software\\Gone", KEY_ALL_ACCESS, key.out()), ERROR_SUCCESS);
    // Replaces the file behind the open handle with a hive that lacks the key.
    writeText(machineHive, "TALVO-HIVE 1\n");
    DWORD value = 0;
    EXPECT_EQ(RegQueryDword(key.get(), "x", &value), ERROR_KEY_DELETED);
    EXPECT_EQ(RegSetDword(key.get(), "x", 1), ERROR_KEY_DELETED);
    // The refused write must neither bring the key back nor rewrite the file.
    EXPECT_EQ(readText(machineHive), "TALVO-HIVE 1\n");
}

TEST_F(HiveTest, ACorruptHiveIsAnErrorAndIsNeverOverwritten) {
    // The fault is on the third line, as the header and the key line come first; the error detail
    // below names the file and that line.
    const std::string corrupt = "TALVO-HIVE 1\n[Software\\Talvo]\n\"debug\"=dword:xyz\n";
    writeText(userHive, corrupt);
    RegKey key;
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software", KEY_READ, key.out()), ERROR_BADDB);
    EXPECT_EQ(RegLastErrorDetail(), userHive.string() + ":3: expected 1 to 8 hex digits");
    EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\New", KEY_ALL_ACCESS, key.out()), ERROR_BADDB);
    EXPECT_EQ(RegSetDword(HKEY_CURRENT_USER, "x", 1), ERROR_BADDB);
    // An attempt to write must not replace a damaged file with a fresh hive, which would lose what
    // could still be recovered by hand.
    EXPECT_EQ(readText(userHive), corrupt);
    EXPECT_EQ(systemErrorText(ERROR_BADDB), std::string("The configuration registry database is corrupt."));
    // The machine hive is a file of its own and still works.
    EXPECT_EQ(RegSetDword(HKEY_LOCAL_MACHINE, "x", 1), ERROR_SUCCESS);

    // The literal is split after \x7f because a hex escape takes in every hex digit that follows,
    // and E is one. The length of 6 counts the bytes of both parts.
    writeText(userHive, std::string("\x7f"
                                    "ELF\x02\x01",
                                    6));
    // Even opening the root itself reads the file, so the damage shows here too.
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "", KEY_READ, key.out()), ERROR_BADDB);
}

TEST_F(HiveTest, AMachineHiveThatCannotBeWrittenOpensReadOnly) {
    struct Case {
        const char* what;
        std::function<void(const std::filesystem::path&)> make;
        // What opening for reading gives. A missing file reads as an empty hive, a directory in
        // its place cannot be read.
        LONG readResult;
    };
    const std::vector<Case> cases = {
        {"under a missing directory", [](const std::filesystem::path&) {}, ERROR_SUCCESS},
        {"a directory in place of the file",
         [](const std::filesystem::path& p) { std::filesystem::create_directories(p); }, ERROR_CANTREAD},
    };
    for (const auto& c : cases) {
        std::filesystem::path path = dir / c.what / "machine.reg";
        // Each case has its own directory named after it; only the first leaves that directory
        // absent.
        if (std::string(c.what) != "under a missing directory")
            std::filesystem::create_directories(path.parent_path());
        c.make(path);
        ::setenv("TALVO_MACHINE_HIVE", path.c_str(), 1);
        RegKey key;
        EXPECT_FALSE(hiveWritable(HiveId::Machine)) << c.what;
        // Full access is refused in both cases, so the missing right is reported ahead of the read
        // error.
        EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software", KEY_ALL_ACCESS, key.out()),
                  ERROR_ACCESS_DENIED)
            << c.what;
        EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software", KEY_READ, key.out()), c.readResult) << c.what;
        // Creating with read access fails for different reasons: without a file the key would have
        // to be written, which is denied, while with a directory in the way reading already fails.
        EXPECT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, "Software\\Talvo", KEY_READ, key.out()),
                  c.readResult == ERROR_SUCCESS ? ERROR_ACCESS_DENIED : c.readResult)
            << c.what;
        EXPECT_EQ(RegSetDword(HKEY_LOCAL_MACHINE, "x", 1), ERROR_ACCESS_DENIED) << c.what;
        // A refused write must not leave a lock file behind either.
        EXPECT_FALSE(std::filesystem::exists(path.parent_path() / "machine.reg.lock")) << c.what;
    }
}

// A user who may read the machine hive but not replace it. Root may write anything, so the check runs
// in a child that gives up root first.
TEST_F(HiveTest, AMachineHiveOwnedBySomeoneElseIsReadOnly) {
    RegKey key;
    ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, "Software\\Talvo", KEY_ALL_ACCESS, key.out()),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetDword(key.get(), "WriteDefaultValues", 0), ERROR_SUCCESS);
    ::chmod(machineHive.c_str(), 0644);
    // Each check returns its own number, so rc tells which one failed first; 0 means that all
    // held.
    int rc = runWithoutWriteAccess(dir, [] {
        HKEY k = nullptr;
        if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\Talvo", KEY_ALL_ACCESS, &k) != ERROR_ACCESS_DENIED)
            return 1;
        if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\Talvo", KEY_READ, &k) != ERROR_SUCCESS) return 2;
        // Starts at 1, as the stored value is 0: a query that reported success without filling it
        // in would be caught.
        DWORD v = 1;
        if (RegQueryDword(k, "WriteDefaultValues", &v) != ERROR_SUCCESS || v != 0) return 3;
        if (RegSetDword(HKEY_LOCAL_MACHINE, "x", 1) != ERROR_ACCESS_DENIED) return 4;
        return 0;
    });
    EXPECT_EQ(rc, 0);
}

TEST_F(HiveTest, TheUserHiveDirectoryIsCreatedPrivate) {
    std::filesystem::path nested = dir / "home" / ".config" / "talvo" / "user.reg";
    ::setenv("TALVO_USER_HIVE", nested.c_str(), 1);
    // Writable although none of the directories exist yet, unlike a machine hive under a missing
    // directory. The first write creates them.
    EXPECT_TRUE(hiveWritable(HiveId::User));
    ASSERT_EQ(RegSetDword(HKEY_CURRENT_USER, "x", 5), ERROR_SUCCESS);
    struct stat st {};
    ASSERT_EQ(::stat(nested.parent_path().c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions: the owner alone may enter the
    // directory, and below, read and write the file.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(nested.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(HiveTest, DefaultPathsFollowTheEnvironment) {
    ::unsetenv("TALVO_USER_HIVE");
    ::unsetenv("TALVO_MACHINE_HIVE");
    ::setenv("XDG_CONFIG_HOME", "/x/cfg", 1);
    // The steps walk the order of precedence from the bottom up: an explicit hive path beats
    // XDG_CONFIG_HOME, which beats HOME.
    EXPECT_EQ(hivePath(HiveId::User), "/x/cfg/talvo/user.reg");
    ::setenv("XDG_CONFIG_HOME", "relative", 1);
    ::setenv("HOME", "/home/pen", 1);
    // A relative XDG_CONFIG_HOME is ignored, so the path falls back to the home directory.
    EXPECT_EQ(hivePath(HiveId::User), "/home/pen/.config/talvo/user.reg");
    EXPECT_EQ(hivePath(HiveId::Machine), "/etc/talvo/machine.reg");
    ::setenv("TALVO_USER_HIVE", "/t/u.reg", 1);
    // The other two variables are still set here, which shows that the explicit path wins.
    EXPECT_EQ(hivePath(HiveId::User), "/t/u.reg");
}

// Writers in several threads and processes: every value arrives, and a reader never sees a partial file.
TEST_F(HiveTest, ConcurrentWritersLoseNothing) {
    constexpr int kWrites = 20;
    constexpr int kThreads = 3;
    constexpr int kProcesses = 2;
    // Reports by return value because it also runs in forked children, where a failed expectation
    // would not reach the parent. Each turn opens the key anew, so creating, opening and setting
    // all compete. The writers share one file, and one that saved from a stale copy would drop
    // values of another.
    auto writer = [](const std::string& tag) {
        for (int i = 0; i < kWrites; ++i) {
            RegKey key;
            if (RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\Talvo\\" + tag, KEY_ALL_ACCESS, key.out()) !=
                ERROR_SUCCESS)
                return false;
            if (RegSetDword(key.get(), "v" + std::to_string(i), static_cast<DWORD>(i)) != ERROR_SUCCESS)
                return false;
        }
        return true;
    };
    std::vector<pid_t> children;
    // The children are forked before this test starts its threads: a child gets only the calling
    // thread, and a lock held by another at that moment would stay locked in it.
    for (int p = 0; p < kProcesses; ++p) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        // Leaves at once, so the child does not go on with the test or run the parent's exit
        // handlers and cleanup.
        if (pid == 0) ::_exit(writer("p" + std::to_string(p)) ? 0 : 1);
        children.push_back(pid);
    }
    std::atomic<bool> done{false};
    std::atomic<int> badReads{0};
    // Loads the file over and over while it is being replaced; any half-written state would fail
    // to parse and count as a bad read.
    std::thread reader([&] {
        while (!done) {
            HiveDocument doc;
            std::string detail;
            if (loadHive(HiveId::User, doc, detail) != ERROR_SUCCESS) ++badReads;
        }
    });
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] { failures += writer("t" + std::to_string(t)) ? 0 : 1; });
    for (auto& t : threads) t.join();
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        // An exit code has meaning only after a normal exit, so a child killed by a signal fails
        // here too.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // Set only after all threads and children have finished, so that the reader covers the whole
    // time of writing.
    done = true;
    reader.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(badReads, 0);

    // Three thread tags and two process tags with 20 values each: 100 values must be present.
    std::vector<std::string> tags;
    for (int t = 0; t < kThreads; ++t) tags.push_back("t" + std::to_string(t));
    for (int p = 0; p < kProcesses; ++p) tags.push_back("p" + std::to_string(p));
    for (const auto& tag : tags) {
        RegKey key;
        ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Talvo\\" + tag, KEY_READ, key.out()),
                  ERROR_SUCCESS);
        for (int i = 0; i < kWrites; ++i) {
            // Lies outside the written range of 0 to 19, so an untouched result cannot pass for a
            // stored one.
            DWORD v = 99;
            EXPECT_EQ(RegQueryDword(key.get(), "v" + std::to_string(i), &v), ERROR_SUCCESS) << tag << i;
            EXPECT_EQ(v, static_cast<DWORD>(i));
        }
    }
    // No temporary file may remain beside the hives once the writers are done.
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
}

}  // namespace
}  // namespace talvo::platform
