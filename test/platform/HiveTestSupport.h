// Temporary hive files for tests: a private directory whose user and machine hives the environment
// points at while the fixture lives.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "test/support/TempDir.h"

namespace talvo::test {

class TempHives : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = temp_.path();
        userHive = dir / "user.reg";
        machineHive = dir / "machine.reg";
        ::setenv("TALVO_USER_HIVE", userHive.c_str(), 1);
        ::setenv("TALVO_MACHINE_HIVE", machineHive.c_str(), 1);
    }

    static std::string readText(const std::filesystem::path& path) { return test_support::read_file(path); }
    static void writeText(const std::filesystem::path& path, const std::string& text) {
        test_support::write_file(path, text);
    }

    // Runs body in a child process that can read but not write below readOnlyDir, and answers the
    // child's exit code (-1 when it did not exit). Root may write anything, so as root the child becomes
    // the user nobody (and the test directory is opened for reading to everyone); otherwise
    // readOnlyDir is made 0555 while the child runs.
    int runWithoutWriteAccess(const std::filesystem::path& readOnlyDir, const std::function<int()>& body) {
        bool root = ::geteuid() == 0;
        ::chmod(dir.c_str(), 0755);
        ::chmod(readOnlyDir.c_str(), root ? 0755 : 0555);
        pid_t pid = ::fork();
        if (pid == 0) {
            if (root && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(100);
            ::_exit(body());
        }
        int status = 0;
        bool waited = pid > 0 && ::waitpid(pid, &status, 0) == pid;
        ::chmod(readOnlyDir.c_str(), 0755);
        return waited && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    test_support::TempDir temp_{"talvo-hive"};  // removed, whatever its permissions, at the end
    std::filesystem::path dir, userHive, machineHive;
};

}  // namespace talvo::test
