/*
 * Runs the log against real descriptors and reads back what reached them: the console is usually
 * the write end of a non-blocking pipe, and the debug output a file in a temporary directory. A
 * test calls Setup, chooses with SetConsoleShown whether the console gets lines, writes, and then
 * compares both outputs. Reading the console empties the pipe, while the debug file is read from
 * its start each time and so shows everything logged during the test.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "relay/RelayLog.h"
#include "test/support/TempDir.h"

namespace relay {
namespace {

// A log whose console is one end of a pipe (or a terminal) and whose debug output is a temp file.
class RelayLogTest : public testing::Test {
  protected:
    // SIGPIPE is ignored so that writing to a pipe without a reader fails with EPIPE; by default
    // the signal would end the whole test process.
    void SetUp() override {
        ::signal(SIGPIPE, SIG_IGN);
        dir_ = temp_.path().string();
        debugPath_ = dir_ + "/debug.log";
        ASSERT_EQ(::pipe2(pipe_, O_NONBLOCK | O_CLOEXEC), 0);
    }
    void TearDown() override {
        for (int fd : pipe_)
            if (fd >= 0) ::close(fd);
    }
    void StartLog(int consoleFd, bool shown = true) {
        log_.Setup(kLogAllCategories, DebugChannel::ToFile(debugPath_), consoleFd);
        log_.SetConsoleShown(shown);
    }
    // What a non-blocking descriptor has to read now.
    static std::string Drain(int fd) {
        std::string text;
        char buffer[4096];
        // The loop ends on 0, when no writer is left, or on -1, when nothing is waiting. A
        // blocking descriptor would hang here instead.
        ssize_t n;
        while ((n = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
        return text;
    }
    std::string Console() { return Drain(pipe_[0]); }
    std::string Debug() {
        std::ifstream in(debugPath_);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    RelayLog log_;
    test_support::TempDir temp_{"relaylog"};
    std::string dir_;
    std::string debugPath_;
    // Read end first, then write end; -1 marks an end that was not opened, which TearDown skips.
    int pipe_[2] = {-1, -1};
};

TEST_F(RelayLogTest, NothingIsWrittenBeforeSetup) {
    log_.Write(kLogApplication, "early %d\n", 1);
    StartLog(pipe_[1]);
    EXPECT_EQ(Console(), "");
    EXPECT_EQ(Debug(), "");
}

TEST_F(RelayLogTest, WritesBothOutputsWithoutColoursOnAPipe) {
    StartLog(pipe_[1]);
    log_.Write(kLogManager, "CBtManager::Run - %d pen(s) docked\n", 2);
    log_.Write(kLogError | kLogDevice, "x%sy\n", "-");
    EXPECT_EQ(Console(), "CBtManager::Run - 2 pen(s) docked\nx-y\n");
    EXPECT_EQ(Debug(), "CBtManager::Run - 2 pen(s) docked\nx-y\n");
}

TEST_F(RelayLogTest, OnlyCategoriesOfTheMaskAreWritten) {
    log_.Setup(kLogManager | kLogError, DebugChannel::ToFile(debugPath_), pipe_[1]);
    log_.SetConsoleShown(true);
    log_.Write(kLogConnection, "no\n");
    log_.Write(0, "no\n");
    // One bit shared with the mask is enough: kLogConnection is not in it, but kLogError is. A
    // category of 0 shares none.
    log_.Write(kLogConnection | kLogError, "yes\n");
    EXPECT_EQ(Console(), "yes\n");
}

TEST_F(RelayLogTest, MessagesAreCutAt255Characters) {
    StartLog(pipe_[1]);
    log_.Write(kLogApplication, "%s", std::string(1000, 'a').c_str());
    EXPECT_EQ(Console(), std::string(255, 'a'));
}

TEST_F(RelayLogTest, HiddenConsoleGetsNothingButTheDebugOutputDoes) {
    StartLog(pipe_[1], false);
    log_.Write(kLogApplication, "one\n");
    log_.SetConsoleShown(true);
    log_.Write(kLogApplication, "two\n");
    log_.SetConsoleShown(false);
    log_.Write(kLogApplication, "three\n");
    // Lines written while the console is hidden are not kept for later: showing it does not bring
    // back "one".
    EXPECT_EQ(Console(), "two\n");
    EXPECT_EQ(Debug(), "one\ntwo\nthree\n");
}

// The terminal (standard error on a terminal) gets every line whether the console is shown or not;
// when it is the console's own file, a shown console does not double the lines.
TEST_F(RelayLogTest, TheTerminalGetsEveryLineOnce) {
    int terminal[2];
    ASSERT_EQ(::pipe2(terminal, O_NONBLOCK | O_CLOEXEC), 0);
    log_.Setup(kLogAllCategories, DebugChannel::ToFile(debugPath_), pipe_[1], terminal[1]);
    log_.Write(kLogApplication, "hidden\n");
    log_.SetConsoleShown(true);
    log_.Write(kLogApplication, "shown\n");
    EXPECT_EQ(Console(), "shown\n");
    EXPECT_EQ(Drain(terminal[0]), "hidden\nshown\n");

    // Terminal and console are now the same pipe: "one" arrives through the terminal while the
    // console is hidden, and "two" must not arrive through both. The second Setup also has to keep
    // the debug file's first two lines.
    log_.Setup(kLogAllCategories, DebugChannel::ToFile(debugPath_), pipe_[1], pipe_[1]);
    log_.SetConsoleShown(false);
    log_.Write(kLogApplication, "one\n");
    log_.SetConsoleShown(true);
    log_.Write(kLogApplication, "two\n");
    EXPECT_EQ(Console(), "one\ntwo\n");
    EXPECT_EQ(Debug(), "hidden\nshown\none\ntwo\n");
    ::close(terminal[0]);
    ::close(terminal[1]);
}

TEST_F(RelayLogTest, AFailedConsoleWriteTurnsTheConsoleOffForGood) {
    StartLog(pipe_[1]);
    ::close(pipe_[0]);
    log_.Write(kLogApplication, "lost\n");  // EPIPE: nobody reads the console
    // The console's descriptor now leads to a reader again; the log must not go back to it.
    int fresh[2];
    ASSERT_EQ(::pipe2(fresh, O_NONBLOCK | O_CLOEXEC), 0);
    // The log still holds the old descriptor number, and this puts a working pipe behind it. If
    // the log tried again, its write would succeed and show up in Console().
    ASSERT_GE(::dup2(fresh[1], pipe_[1]), 0);
    ::close(fresh[1]);
    // TearDown closes what pipe_ holds, so the new read end takes the place of the one closed
    // above.
    pipe_[0] = fresh[0];
    log_.SetConsoleShown(true);
    log_.Write(kLogApplication, "after\n");
    EXPECT_EQ(Console(), "");
    // The line that failed on the console still reached the debug file, and so did the one after
    // it.
    EXPECT_EQ(Debug(), "lost\nafter\n");
}

TEST_F(RelayLogTest, ThreadsNeverInterleave) {
    // There is no console here, so the debug file alone takes the lines of all threads.
    StartLog(-1);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([this, t] {
            for (int i = 0; i < 200; ++i)
                log_.Write(kLogConnection, "%d:%s\n", t, std::string(100, 'a' + t).c_str());
        });
    for (auto& t : threads) t.join();
    std::istringstream lines(Debug());
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        // A digit, a colon and 100 letters make 102 characters, as getline drops the newline.
        // Thread 3 writes only the letter d, so a line mixed from two threads has the wrong length
        // or a letter that does not fit its digit.
        ASSERT_EQ(line.size(), 102u) << line;
        EXPECT_EQ(line.substr(2), std::string(100, 'a' + (line[0] - '0')));
        ++count;
    }
    // 8 threads with 200 lines each: none may be lost.
    EXPECT_EQ(count, 1600);
}

TEST(RelayLogColourTest, FirstCategoryBitDecides) {
    // An error combined with another category takes that category's colour: with kLogDevice it is
    // 93, not the 91 of an error alone. An empty text means no colour sequence.
    const std::vector<std::pair<uint32_t, std::string>> table = {
        {kLogApplication, ""},
        {kLogTcp, ""},
        {kLogManager, "\033[92m"},
        {kLogConnection, "\033[97m"},
        {kLogDevice, "\033[93m"},
        {kLogError, "\033[91m"},
        {kLogError | kLogDevice, "\033[93m"},
        {kLogError | kLogManager, "\033[92m"},
    };
    for (const auto& [category, colour] : table) EXPECT_EQ(RelayLog::ColourFor(category), colour) << category;
}

// On a terminal: the colour before the message, the normal colour after; NO_COLOR turns them off.
TEST(RelayLogTerminalTest, ColoursOnlyOnATerminalWithoutNoColor) {
    // The null entry runs the test with NO_COLOR unset. Its cast gives both entries one type,
    // without which the list's type could not be deduced.
    for (const char* noColour : {static_cast<const char*>(nullptr), "1"}) {
        int master = -1, slave = -1;
        if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
            GTEST_SKIP() << "no pseudo-terminal: " << std::strerror(errno);
        // Raw mode stops the terminal from turning a newline into carriage return and newline, so
        // the master end sees exactly the bytes that the log wrote.
        termios raw{};
        ::tcgetattr(slave, &raw);
        ::cfmakeraw(&raw);
        ::tcsetattr(slave, TCSANOW, &raw);
        if (noColour)
            ::setenv("NO_COLOR", noColour, 1);
        else
            ::unsetenv("NO_COLOR");
        RelayLog log;
        log.Setup(kLogAllCategories, DebugChannel::None(), slave);
        log.SetConsoleShown(true);
        log.Write(kLogError, "bad\n");
        char buffer[256];
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        ASSERT_GT(n, 0);
        EXPECT_EQ(std::string(buffer, static_cast<size_t>(n)), noColour ? "bad\n" : "\033[91mbad\n\033[39m");
        ::close(slave);
        ::close(master);
    }
    ::unsetenv("NO_COLOR");
}

}  // namespace
}  // namespace relay
