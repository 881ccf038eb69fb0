/*
 * Checks where debug text ends up when a channel writes to a file, to a journal socket or to
 * nothing. File cases write into a temporary directory and read the whole file back. Journal cases
 * bind a local datagram socket first, since a sender needs an existing address, then compare each
 * datagram byte for byte. Losing text is an accepted outcome, so several tests only require that
 * nothing is created or that the calls return.
 */
#include "platform/debug/DebugChannel.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "test/support/TempDir.h"

namespace talvo::platform {
namespace {

// A file that cannot be opened reads as empty text, so a missing log shows up as a failed
// comparison.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A datagram socket bound where a journal's would be, read without waiting.
class FakeJournal {
  public:
    explicit FakeJournal(const std::string& path) : path_(path) {
        fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // Copies at most one byte less than the field holds; the zeroed struct then supplies the
        // terminator.
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        bound_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~FakeJournal() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool Bound() const { return bound_; }
    // The next datagram, empty when none came.
    std::string Next() {
        char buffer[4096];
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        // With a non-blocking socket, recv fails at once when nothing waits. An empty datagram
        // would look the same.
        return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
    }

  private:
    std::string path_;
    int fd_ = -1;
    bool bound_ = false;
};

TEST(DebugChannel, FileGetsEachTextAppendedWhole) {
    test_support::TempDir dir;
    const std::string path = dir / "debug.log";
    {
        DebugChannel channel = DebugChannel::ToFile(path);
        channel.Write("first line\n");
        DebugChannel moved = std::move(channel);
        // Writing to the moved-from channel must be harmless and leave no trace in the file. The
        // inner scope ends both channels before the file is opened again.
        channel.Write("lost: the channel was moved away\n");
        moved.Write("second\nand third\n", true);
    }
    // A second channel on the same path must append; truncating on open would lose the first three
    // lines.
    DebugChannel::ToFile(path).Write("reopened\n");
    EXPECT_EQ(ReadFile(path), "first line\nsecond\nand third\nreopened\n");
}

TEST(DebugChannel, UnopenableFileAndNoneWriteNothing) {
    test_support::TempDir dir;
    // The parent directory is absent and must not be created just to hold a log.
    DebugChannel::ToFile(dir / "missing/debug.log").Write("nowhere\n");
    DebugChannel::None().Write("nowhere\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

// The native protocol: NAME=value lines, a value with a newline as its size (64-bit little-endian) and
// bytes; the final newline of the text dropped.
TEST(DebugChannel, JournalGetsNativeMessagesWithPriorityAndIdentifier) {
    test_support::TempDir dir;
    const std::string socket = dir / "journal.socket";
    FakeJournal journal(socket);
    ASSERT_TRUE(journal.Bound());
    const DebugChannel channel = DebugChannel::ToJournal("BtBridge", socket.c_str());

    channel.Write("CMsBtDevice: accepted new connection from: (00:11:22:33:44:01)\n");
    EXPECT_EQ(journal.Next(),
              "MESSAGE=CMsBtDevice: accepted new connection from: (00:11:22:33:44:01)\nPRIORITY=6\n"
              "SYSLOG_IDENTIFIER=BtBridge\n");

    const std::string text = "started with arguments:\n   HostPort - 56111";
    channel.Write(text + "\n", true);
    std::string expected = "MESSAGE\n";
    // The text is 43 bytes long, so the size is one byte of 43 followed by seven zeros. Writing it
    // as a single char works only while the sample text stays short.
    expected += static_cast<char>(text.size());
    expected += std::string(7, '\0');
    // The second argument of Write turns priority 6 into 3.
    expected += text + "\nPRIORITY=3\nSYSLOG_IDENTIFIER=BtBridge\n";
    EXPECT_EQ(journal.Next(), expected);

    // Without an identifier the whole SYSLOG_IDENTIFIER line is left out, not sent empty.
    DebugChannel::ToJournal(nullptr, socket.c_str()).Write("no identifier");
    EXPECT_EQ(journal.Next(), "MESSAGE=no identifier\nPRIORITY=6\n");
}

TEST(DebugChannel, JournalThatIsNotThereLosesTheText) {
    test_support::TempDir dir;
    DebugChannel::ToJournal("BtBridge", (dir / "no.socket").c_str()).Write("lost\n");
    // Longer than a Unix socket address can hold (108 bytes on Linux). Neither call has a result
    // to check; the test passes if both return.
    const std::string too_long(200, 'x');
    DebugChannel::ToJournal("BtBridge", too_long.c_str()).Write("lost\n");
}

// The document API's calls read TALVO_DEBUG_OUTPUT each time.
TEST(DebugChannel, OutputDebugStringFollowsTheEnvironmentAtEachCall) {
    test_support::TempDir dir;
    const std::string first = dir / "first.log", second = dir / "second.log";
    ::setenv("TALVO_DEBUG_OUTPUT", first.c_str(), 1);
    outputDebugString("one\n");
    ::setenv("TALVO_DEBUG_OUTPUT", second.c_str(), 1);
    outputDebugString("two\n");
    outputDebugString("three\n");
    ::unsetenv("TALVO_DEBUG_OUTPUT");
    EXPECT_EQ(ReadFile(first), "one\n");
    EXPECT_EQ(ReadFile(second), "two\nthree\n");
}

TEST(DebugChannel, FromEnvironmentPrefersTheFile) {
    test_support::TempDir dir;
    const std::string path = dir / "debug.log";
    ::setenv("TALVO_DEBUG_OUTPUT", path.c_str(), 1);
    // An identifier and the flag are given too, yet the file receives the bare text without
    // journal fields.
    DebugChannel::FromEnvironment("BtBridge", true).Write("to the file\n");
    ::unsetenv("TALVO_DEBUG_OUTPUT");
    EXPECT_EQ(ReadFile(path), "to the file\n");
}

}  // namespace
}  // namespace talvo::platform
