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

namespace talvo::test {

class TempHives : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (std::filesystem::temp_directory_path() / "talvo-hive-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
        userHive = dir / "user.reg";
        machineHive = dir / "machine.reg";
        ::setenv("TALVO_USER_HIVE", userHive.c_str(), 1);
        ::setenv("TALVO_MACHINE_HIVE", machineHive.c_str(), 1);
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::permissions(dir, std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(dir, ec);
    }

    static std::string readText(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static void writeText(const std::filesystem::path& path, const std::string& text) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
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

    std::filesystem::path dir, userHive, machineHive;
};

}  // namespace talvo::test
