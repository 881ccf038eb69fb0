/*
 * Drives the process-wide log through observers that record, throw or write to a stream, and
 * compares what reaches them. A log call passes its level and text to the attached observers,
 * which take levels from their own threshold upwards. A LogRecorder attaches itself on
 * construction; the other observers are attached and detached by hand inside a test, because the
 * log outlives them. The console observer is checked by reading its output back from a temporary
 * file or a pseudo-terminal.
 */
#include "util/Log.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <thread>

#include "test/support/Terminal.h"
#include "test/util/LogRecorder.h"
#include "util/ConsoleLogObserver.h"
#include "util/TalvoException.h"

namespace talvo {
namespace {

using test::DebugOutputCapture;
using test::LogEntry;
using test::LogRecorder;

TEST(LogTest, LevelNames) {
    const std::pair<int, const char*> names[] = {{0, "All"},     {1, "Trace"},   {2, "Information"},
                                                 {3, "Warning"}, {4, "Error"},   {5, "Fatal"},
                                                 {6, "unknown"}, {-1, "unknown"}};
    // The cast lets numbers outside the enumeration through, so 6 and -1 reach the fallback name.
    for (auto [level, name] : names) EXPECT_STREQ(logLevelName(static_cast<LogLevel>(level)), name) << level;
}

TEST(LogTest, ObserversGetTheLevelsTheyAccept) {
    // The argument is the lowest level accepted: 3 lets Warning, Error and Fatal through, while 6
    // lies above Fatal (5), so that recorder stays empty.
    LogRecorder everything(0), fromWarning(3), nothing(6);
    logTrace("t %d", 1);
    logInformation("i %s", "x");
    logWarning("w");
    // Formatting follows printf rules, so the doubled percent sign arrives as one. The Text
    // variant further down does no formatting and keeps its "%s" literally.
    logError("e%%");
    Log::instance().internalLog(LogLevel::Fatal, "f");
    logInformationText("100% literal %s");
    const std::vector<LogEntry> all = {{LogLevel::Trace, "t 1"}, {LogLevel::Information, "i x"},
                                       {LogLevel::Warning, "w"}, {LogLevel::Error, "e%"},
                                       {LogLevel::Fatal, "f"},   {LogLevel::Information, "100% literal %s"}};
    EXPECT_EQ(everything.entries, all);
    EXPECT_EQ(fromWarning.entries, (std::vector<LogEntry>{all[2], all[3], all[4]}));
    EXPECT_TRUE(nothing.entries.empty());
}

TEST(LogTest, AttachingTwiceIsRefusedAndKeepsOneCopy) {
    DebugOutputCapture debug;
    LogRecorder recorder;
    try {
        // The recorder is already attached by its constructor, so this second attach must throw
        // and leave the first registration working.
        Log::instance().attachLogObserver(recorder);
        FAIL() << "no exception";
    } catch (const TalvoException& e) {
        EXPECT_EQ(e.message(), "Log::attachLogObserver - observer already attached");
    }
    logTrace("once");
    EXPECT_EQ(recorder.entries.size(), 1u);
    EXPECT_NE(debug.text().find("throwing Log::attachLogObserver - observer already attached"),
              std::string::npos);
}

TEST(LogTest, LongMessagesAreCutToTheBuffer) {
    LogRecorder recorder;
    // 20000 characters exceed the formatting buffer. logError drops the tail and keeps one place
    // for the terminating NUL, while logErrorText formats nothing and delivers the string whole.
    std::string longText(20000, 'x');
    logError("%s", longText.c_str());
    logErrorText(longText);
    ASSERT_EQ(recorder.entries.size(), 2u);
    EXPECT_EQ(recorder.entries[0].message, std::string(kLogBufferSize - 1, 'x'));
    EXPECT_EQ(recorder.entries[1].message, longText);
}

// Accepts from level 0 and fails on each message, with a std::exception or with a plain int,
// because the log handles the two differently.
class ThrowingObserver : public LogObserver {
  public:
    explicit ThrowingObserver(bool standard) : LogObserver(0), standard_(standard) {}
    void write(LogLevel, const std::string&) override {
        if (standard_) throw std::runtime_error("observer broke");
        throw 42;
    }

  private:
    bool standard_;
};

TEST(LogTest, AFailingObserverIsReportedAndTheWalkGoesOnOrEnds) {
    DebugOutputCapture debug;
    {
        ThrowingObserver thrower(true);
        Log::instance().attachLogObserver(thrower);
        // Attached after the thrower, so the walk reaches it later and its entries show whether
        // the walk survived the exception.
        LogRecorder after;
        logWarning("still here");
        Log::instance().detachLogObserver(thrower);
        EXPECT_EQ(after.entries.size(), 1u) << "a standard exception does not stop the other observers";
    }
    EXPECT_EQ(debug.text(), "Log::internalLog - Caught exception: observer broke\n");
    {
        ThrowingObserver thrower(false);
        Log::instance().attachLogObserver(thrower);
        LogRecorder after;
        logWarning("lost");
        Log::instance().detachLogObserver(thrower);
        EXPECT_TRUE(after.entries.empty()) << "any other exception ends the walk";
    }
    // The capture still holds the report from the first block, so this searches the text instead
    // of comparing it whole.
    EXPECT_NE(debug.text().find("Log::internalLog - Caught unknown exception.\n"), std::string::npos);
}

// Reads a stream written by the console observer.
class ConsoleFile {
  public:
    ConsoleFile() : file_(std::tmpfile()) {}
    ~ConsoleFile() { std::fclose(file_); }
    std::FILE* get() { return file_; }
    std::string text() {
        // The observer writes through this same FILE, so pending output is flushed and the
        // position moved back before reading from the start.
        std::fflush(file_);
        std::rewind(file_);
        std::string out;
        // c is an int so that a 0xFF byte stays distinct from EOF.
        for (int c; (c = std::fgetc(file_)) != EOF;) out.push_back(static_cast<char>(c));
        return out;
    }

  private:
    std::FILE* file_;
};

TEST(LogTest, TheConsoleObserverWritesPlainLinesToAFile) {
    ConsoleFile file;
    {
        // Threshold 2 hides the Trace line. Title and colour are both requested, yet neither may
        // leave bytes in a file that is not a terminal.
        ConsoleLogObserver console(2, "Title", true, file.get());
        EXPECT_FALSE(console.usesColour()) << "no colours when the stream is not a terminal";
        Log::instance().attachLogObserver(console);
        logTrace("hidden");
        logInformation("Running dotra...");
        Log::instance().internalLog(LogLevel::Fatal, "end");
        Log::instance().internalLog(static_cast<LogLevel>(9), "odd");
        Log::instance().detachLogObserver(console);
    }
    EXPECT_EQ(file.text(), "Information: Running dotra...\nFatal: end\nunknown: odd\n");
}

TEST(LogTest, TheConsoleObserverColoursATerminal) {
    int master = -1, slave = -1;
    std::string why;
    if (!test_support::open_terminal(master, slave, why)) GTEST_SKIP() << why;
    // The stream takes over the slave descriptor, so the fclose at the end closes it and master is
    // closed separately.
    std::FILE* terminal = ::fdopen(slave, "w");
    ASSERT_NE(terminal, nullptr);
    // Reads what the terminal has delivered until `expected` bytes arrived (or nothing more comes
    // within two seconds): the pty may hand the bytes over in several pieces.
    auto drain = [&](std::size_t expected) {
        std::string out;
        char buf[4096];
        // With the slave still open there is no end of file to wait for, so the byte count ends
        // the loop and the poll timeout covers output that falls short.
        while (out.size() < expected) {
            pollfd pfd{master, POLLIN, 0};
            if (::poll(&pfd, 1, 2000) <= 0) break;
            ssize_t n = ::read(master, buf, sizeof buf);
            if (n <= 0) break;
            out.append(buf, static_cast<size_t>(n));
        }
        return out;
    };
    ::unsetenv("NO_COLOR");
    {
        // The escape character inside the title must be dropped, or it would break the title
        // sequence; the spaces on both sides of it remain, hence two in the expected text.
        ConsoleLogObserver console(0, "Talvo \033 log", true, terminal);
        EXPECT_TRUE(console.usesColour());
        console.write(LogLevel::Warning, "careful");
        console.write(LogLevel::Trace, "t");
    }
    // The terminal turns "\n" into "\r\n".
    const std::string coloured =
        "\033]0;Talvo  log\007\033[93mWarning: \033[0mcareful\r\n\033[32mTrace: \033[0mt\r\n";
    EXPECT_EQ(drain(coloured.size()), coloured);

    ::setenv("NO_COLOR", "1", 1);
    {
        // Colour is requested on a real terminal here, so NO_COLOR alone must turn it off.
        ConsoleLogObserver console(0, "", true, terminal);
        EXPECT_FALSE(console.usesColour());
        console.write(LogLevel::Error, "plain");
    }
    ::unsetenv("NO_COLOR");
    const std::string plain = "Error: plain\r\n";
    EXPECT_EQ(drain(plain.size()), plain);
    std::fclose(terminal);
    ::close(master);
}

TEST(LogTest, LinesOfSeveralThreadsDoNotInterleave) {
    ConsoleFile file;
    ConsoleLogObserver console(0, "", false, file.get());
    Log::instance().attachLogObserver(console);
    constexpr int kThreads = 4, kLines = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            std::string text(300, static_cast<char>('a' + t));
            for (int i = 0; i < kLines; ++i) logInformationText(text);
        });
    // The threads must finish before the observer is detached, or late lines would be lost from
    // the count.
    for (auto& t : threads) t.join();
    Log::instance().detachLogObserver(console);
    std::istringstream lines(file.text());
    int count = 0;
    for (std::string line; std::getline(lines, line); ++count) {
        // "Information: " is 13 characters and the text 300, so a whole line has 313. From
        // position 13 on, a single repeated letter proves that no other thread's text got in.
        ASSERT_EQ(line.size(), 313u) << line;
        EXPECT_EQ(line.find_first_not_of(line.back(), 13), std::string::npos) << line;
    }
    EXPECT_EQ(count, kThreads * kLines);
}

}  // namespace
}  // namespace talvo
