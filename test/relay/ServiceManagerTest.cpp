#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <string>

#include "relay/sys/ServiceManager.h"
#include "test/support/TempDir.h"

namespace relay {
namespace {

// Restores the variables the service manager sets.
class ServiceManagerTest : public testing::Test {
  protected:
    void SetUp() override {
        ::unsetenv("NOTIFY_SOCKET");
        ::unsetenv("JOURNAL_STREAM");
    }
    void TearDown() override { SetUp(); }
};

TEST_F(ServiceManagerTest, TheJournalStreamCountsOnlyWhileItIsStandardError) {
    EXPECT_FALSE(LoggingToJournal());
    struct stat st {};
    ASSERT_EQ(::fstat(STDERR_FILENO, &st), 0);
    const std::string ours = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
    // Only the exact text names our stream: not one with a sign that wraps around onto our device, nor
    // one with more after it.
    const std::string wrapped = "-" + std::to_string(0 - static_cast<unsigned long long>(st.st_dev));
    for (const std::string& other :
         {std::string("1:2"), std::string("junk"), std::to_string(st.st_dev) + ":",
          wrapped + ":" + std::to_string(st.st_ino), ours + " trailing", " " + ours, ours + ":1",
          "99999999999999999999999:" + std::to_string(st.st_ino)}) {
        ::setenv("JOURNAL_STREAM", other.c_str(), 1);
        EXPECT_FALSE(LoggingToJournal()) << other;
    }
    ::setenv("JOURNAL_STREAM", ours.c_str(), 1);
    EXPECT_TRUE(LoggingToJournal());
    ::unsetenv("JOURNAL_STREAM");
    ::setenv("NOTIFY_SOCKET", "/nonexistent", 1);
    EXPECT_TRUE(UnderServiceManager());
    EXPECT_TRUE(LoggingToJournal());
}

// A status text is one assignment: a newline in it (a service name may hold one) must not add others.
TEST_F(ServiceManagerTest, StatusLinesCannotAddAssignments) {
    const test_support::TempDir dir("relaynotify");
    const std::string path = dir / "notify";
    const int s = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(s, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::setenv("NOTIFY_SOCKET", path.c_str(), 1);

    auto next = [s] {
        char buffer[512];
        const ssize_t n = ::recv(s, buffer, sizeof buffer, MSG_DONTWAIT);
        return n < 0 ? std::string("(nothing)") : std::string(buffer, static_cast<size_t>(n));
    };
    NotifyReady("Looking for BlueZ");
    EXPECT_EQ(next(), "READY=1\nSTATUS=Looking for BlueZ");
    NotifyStatus("Listening for pens as PEN\nSTOPPING=1");
    EXPECT_EQ(next(), "STATUS=Listening for pens as PEN STOPPING=1");
    NotifyStopping();
    EXPECT_EQ(next(), "STOPPING=1\nSTATUS=Stopping");

    ::unsetenv("NOTIFY_SOCKET");
    NotifyStatus("not sent");
    EXPECT_EQ(next(), "(nothing)");
    ::close(s);
}

}  // namespace
}  // namespace relay
