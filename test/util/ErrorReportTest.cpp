/*
 * Checks what error reporting writes and where it goes. Raised exceptions, failed assertions and
 * alerts send text to the debugger output, which the fixture captures in a file, and the report
 * mode decides whether the log gets an entry as well. A LogRecorder attached in a test shows the
 * log side. The last test covers ThreadSynch, whose stray unlock is reported through the same
 * assertion text.
 */
#include "util/ErrorReport.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/WinError.h"
#include "test/util/LogRecorder.h"
#include "util/ErrorCodeText.h"
#include "util/ThreadSynch.h"

namespace talvo {
namespace {

using test::DebugOutputCapture;
using test::LogRecorder;

// The report mode and the record of reported positions outlive a single test. Positions are
// cleared before a test, so that a line reported earlier counts as new, and the mode goes back to
// 0 afterwards.
class ErrorReportTest : public ::testing::Test {
  protected:
    void SetUp() override { resetReportedPositions(); }
    void TearDown() override { setReportMode(0); }
    DebugOutputCapture debug;
};

// Raises at a line the test knows.
[[noreturn]] void raiseAtKnownLine(int& line) {
    const std::string message = formatMessage("Invalid page address: %s", "1.2.x");
    // The + 1 stands for the raise on the very next line. Keep the two lines adjacent, or the
    // expected position no longer matches.
    line = __LINE__ + 1;
    raise(InvalidPageAddressException(message, {{"text", "1.2.x"}}));
}

TEST_F(ErrorReportTest, RaisingReportsPositionMessageAndValuesThenThrows) {
    int line = 0;
    try {
        raiseAtKnownLine(line);
    } catch (const TalvoException& e) {
        EXPECT_STREQ(e.typeName(), "InvalidPageAddressException");
        EXPECT_EQ(e.message(), "Invalid page address: 1.2.x");
        EXPECT_STREQ(e.what(), "Invalid page address: 1.2.x");
        EXPECT_EQ(e.line(), line);
        EXPECT_NE(std::string(e.file()).find("ErrorReportTest.cpp"), std::string::npos);
        // The report is file(line), the message, then name=value on a line of its own. Comparing
        // the whole text also shows that nothing else was written.
        EXPECT_EQ(debug.text(), std::string(e.file()) + "(" + std::to_string(line) +
                                    "): throwing Invalid page address: 1.2.x\ntext=1.2.x\n");
        return;
    }
    FAIL() << "not thrown";
}

TEST_F(ErrorReportTest, TheWarningModeLogsEachPositionOnce) {
    LogRecorder recorder;
    setReportMode(kReportLogWarning);
    // The three raises come from one source line and so share one position: one warning in the
    // log, but three reports in the debugger output.
    for (int i = 0; i < 3; ++i) {
        try {
            raise(PatternException("pattern broke", {namedValue("i", i)}));
        } catch (const PatternException&) {
        }
    }
    ASSERT_EQ(recorder.count(LogLevel::Warning), 1u);
    EXPECT_NE(recorder.entries[0].message.find("throwing pattern broke\ni=0"), std::string::npos);
    std::string text = debug.text();
    size_t throws = 0;
    for (size_t at = text.find("throwing"); at != std::string::npos; at = text.find("throwing", at + 1))
        ++throws;
    EXPECT_EQ(throws, 3u) << "every raise still reaches the debugger output";
}

TEST_F(ErrorReportTest, OSExceptionsCarryTheCodeAndTheSystemText) {
    // The exception looks up the system text for code 5 and appends it to the given message after
    // a colon and a space.
    OSException e(platform::ERROR_ACCESS_DENIED, "RegSetValueEx HKEY_LOCAL_MACHINE\\Software\\x failed");
    EXPECT_EQ(e.dwRet(), 5u);
    EXPECT_EQ(e.systemText(), "Access is denied.");
    EXPECT_EQ(e.message(), "RegSetValueEx HKEY_LOCAL_MACHINE\\Software\\x failed: Access is denied.");
    EXPECT_STREQ(e.typeName(), "OSException");
    EXPECT_EQ(error_code_text(2), "The system cannot find the file specified.");
    // An unknown code gives a text naming the number instead of an error.
    EXPECT_EQ(error_code_text(77777), "**Error code 77777 does not exist !!!");
    CoreException core("internal");
    EXPECT_STREQ(core.what(), "internal");
}

TEST_F(ErrorReportTest, AssertionsAndAlertsReportAndGoOn) {
    LogRecorder recorder;
    // The macro yields the value of its condition, so a caller can branch on it; a failure is
    // reported without throwing.
    EXPECT_FALSE(TALVO_ASSERT(1 + 1 == 3));
    EXPECT_TRUE(TALVO_ASSERT(true));
    reportAlert("Alert", "Default user value hides machine value",
                {{"userValue", "6"}, {"machineValue", "3"}});
    std::string text = debug.text();
    EXPECT_NE(text.find(") : Assertion failed - 1 + 1 == 3\n\n"), std::string::npos) << text;
    EXPECT_NE(text.find(") : Alert - Default user value hides machine value\nuserValue=6, machineValue=3\n"),
              std::string::npos)
        << text;
    EXPECT_TRUE(recorder.entries.empty()) << "logging of assertions is off by default";
    // Only the assertion after this call reaches the log, hence a count of 1 although two have
    // failed.
    setReportMode(kReportLogError);
    TALVO_ASSERT(false);
    EXPECT_EQ(recorder.count(LogLevel::Error), 1u);
}

TEST_F(ErrorReportTest, ThreadSynchCountsAndRefusesAStrayUnlock) {
    ThreadSynch synch;
    {
        // The same thread may lock again while it holds the lock. The count rises to 2, and the
        // two guards bring it back to 0 as the block ends.
        ThreadSynch::Guard outer(synch);
        ThreadSynch::Guard inner(synch);
        EXPECT_EQ(synch.lockCount(), 2);
    }
    EXPECT_EQ(synch.lockCount(), 0);
    // Unlocking at 0 must leave the count at 0, not -1, and report the failed condition.
    synch.unlock();
    EXPECT_EQ(synch.lockCount(), 0);
    EXPECT_NE(debug.text().find("Assertion failed - lockCount > 0"), std::string::npos);

    // Another thread's unlock must not release the owner's lock.
    synch.lock();
    // join waits for the other thread to end, so the count is read after its unlock attempt.
    std::thread([&] { synch.unlock(); }).join();
    EXPECT_EQ(synch.lockCount(), 1);
    synch.unlock();
    // If the lock were still held, the guard would wait and join would not return.
    std::thread([&] { ThreadSynch::Guard g(synch); }).join();  // free again
}

}  // namespace
}  // namespace talvo
