/*
 * Checks the two promises of guarded: whatever the body throws turns into the caller's failure
 * result plus one error line, and bodies started from several threads do not overlap. The second
 * depends on the first, since a lock kept after an exception would block the next call.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <new>
#include <stdexcept>
#include <thread>
#include <vector>

#include "FrontTestSupport.h"
#include "front/JniGuard.h"
#include "util/TalvoException.h"

namespace talvo {
namespace {

using test::LogCapture;

TEST(JniGuard, EverythingThrownBecomesTheFailureResultAndOneErrorLine) {
    // Project exceptions are logged with their class name in front, "disk full" shows that
    // standard ones are not, and a thrown int has no text to report.
    const std::pair<std::function<int()>, std::string> cases[] = {
        {[]() -> int { throw InvalidPageAddressException("Invalid page address: 1.x"); },
         "InvalidPageAddressException: Invalid page address: 1.x"},
        {[]() -> int { throw TalvoException("BitArray - bit value overflow"); },
         "TalvoException: BitArray - bit value overflow"},
        {[]() -> int { throw std::bad_alloc(); }, "std::bad_alloc"},
        {[]() -> int { throw std::runtime_error("disk full"); }, "disk full"},
        {[]() -> int { throw 42; }, "unknown exception"},
    };
    for (const auto& [body, text] : cases) {
        SCOPED_TRACE(text);
        LogCapture log;
        EXPECT_EQ(guarded("addPage", 1, body), 1);
        EXPECT_EQ(log.lines, std::vector<std::string>{"Error: addPage failed: " + text});
    }
    LogCapture log;
    EXPECT_EQ(guarded("addPage", 1, [] { return 4; }), 4) << "the lock is free again after each failure";
    EXPECT_TRUE(log.lines.empty());
}

TEST(JniGuard, CallsFromSeveralThreadsRunOneAtATime) {
    std::atomic<int> inside{0}, most{0};
    const auto body = [&] {
        const int now = ++inside;
        most = std::max(most.load(), now);
        // Staying inside for a while makes an overlap likely to show up as a count above 1.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        --inside;
        return 4;
    };
    std::vector<std::thread> threads;
    std::atomic<int> succeeded{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 25; ++i)
                if (guarded("generatePatternFile", 2, body) == 4) ++succeeded;
        });
    for (auto& thread : threads) thread.join();
    // 4 threads with 25 calls each give 100; a failed call would return 2 and not be counted.
    EXPECT_EQ(succeeded, 100);
    EXPECT_EQ(most, 1);
}

}  // namespace
}  // namespace talvo
