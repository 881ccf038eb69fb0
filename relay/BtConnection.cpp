#include "relay/BtConnection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <stdexcept>

#include "relay/BtManager.h"
#include "relay/RelayLog.h"

namespace relay {

namespace {

// Connect errors that are the answer of the network (the host refused, could not be reached, did not
// answer); the relay treats them as a completed connect with an error code, others as a failure to try.
bool IsConnectAnswer(int error) {
    return error == ECONNREFUSED || error == ETIMEDOUT || error == EHOSTUNREACH || error == ENETUNREACH ||
           error == ECONNRESET;
}

constexpr int kShutdownWaitMs = 1000;
constexpr int kShutdownPauseMs = 500;

}  // namespace

CBtConnection::CBtConnection(CBtManager& manager, BtAddress address, std::string host, int port)
    : manager_(manager), host_(std::move(host)), port_(port), address_(address) {}

CBtConnection::~CBtConnection() { Join(); }

void CBtConnection::Start() {
    thread_ = std::thread([this] { ThreadMain(); });
}

void CBtConnection::Begin() { start_.Signal(); }

void CBtConnection::Join() {
    if (thread_.joinable()) thread_.join();
}

void CBtConnection::ThreadMain() {
    threadId_ = ::gettid();
    start_.Wait(-1);
    Run();
    // Every connection is handed to the manager, even one whose relay ended before it could announce
    // itself: the manager is the one that destroys it.
    if (!announced_ && !manager_.DeviceArrival(this)) {
        // The manager is gone: nobody else will ever reach this connection.
        manager_.ReleaseConnection();
        thread_.detach();
        delete this;
        return;
    }
    ended_.Signal();
}

int CBtConnection::OnInitialized() {
    if (!manager_.DeviceArrival(this)) throw std::runtime_error("the manager is gone");
    announced_ = true;
    return Connect();
}

int CBtConnection::Connect() {
    tcp_.Reset(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!tcp_.Valid()) {
        Log(kLogTcp, "CBtConnection::OnInitialized(): connect failed:%d\n", errno);
        return -1;
    }
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(tcp_.Get(), reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        Log(kLogTcp, "CBtConnection::OnInitialized(): connect failed:%d\n", errno);
        return -1;
    }

    Log(kLogTcp, "CBtConnection::OnInitialized(): connecting to ip %s:%d\n", host_.c_str(), port_);
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    if (::inet_pton(AF_INET, host_.c_str(), &remote.sin_addr) != 1) {
        Log(kLogTcp, "CBtConnection::OnInitialized(): %s is not a dotted IPv4 address\n", host_.c_str());
        Log(kLogTcp, "CBtConnection::OnInitialized(): connect failed:%d\n", EINVAL);
        return -1;
    }
    if (port_ < 0 || port_ > 65535) {
        Log(kLogTcp, "CBtConnection::OnInitialized(): port %d is out of range\n", port_);
        Log(kLogTcp, "CBtConnection::OnInitialized(): connect failed:%d\n", EINVAL);
        return -1;
    }
    remote.sin_port = htons(static_cast<uint16_t>(port_));

    int result = 0;
    if (::connect(tcp_.Get(), reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
        if (errno == EINPROGRESS || errno == EINTR) {
            pollfd p{tcp_.Get(), POLLOUT, 0};
            while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
            }
            socklen_t size = sizeof result;
            if (::getsockopt(tcp_.Get(), SOL_SOCKET, SO_ERROR, &result, &size) != 0) result = errno;
        } else if (IsConnectAnswer(errno)) {
            result = errno;
        } else {
            Log(kLogTcp, "CBtConnection::OnInitialized(): connect failed:%d\n", errno);
            return -1;
        }
    }
    tcpConnected_ = result == 0;
    return result;
}

void CBtConnection::OnShutdown() {
    abort_.Signal();
    long long discarded = 0;
    if (tcp_.Valid() && ::shutdown(tcp_.Get(), SHUT_WR) == 0) {
        // Give the host a moment to close its side after it has seen the end of the stream.
        if (!DiscardUntilClosed(kShutdownWaitMs, discarded)) Log(kLogTcp, "shutdown timed out \n");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kShutdownPauseMs));
    if (tcp_.Valid()) DiscardUntilClosed(0, discarded);
    if (discarded > 0)
        Log(kLogTcp, "CBtConnection::OnShutdown(): %lld bytes from the host came after the relay ended\n",
            discarded);
}

bool CBtConnection::DiscardUntilClosed(int timeoutMs, long long& discarded) {
    // Closing a socket that still holds unread bytes resets the connection, and a reset throws away
    // whatever of ours the host has not received yet. What the host sends now has nowhere to go, so it
    // is read and dropped until the host closes or the time is up.
    const long long deadline = MonotonicMs() + timeoutMs;
    std::array<char, 4096> sink;
    for (;;) {
        const ssize_t n = ::recv(tcp_.Get(), sink.data(), sink.size(), 0);
        if (n == 0) return true;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return true;
        if (n > 0) discarded += n;
        const long long left = deadline - MonotonicMs();
        if (left <= 0) return false;
        if (n > 0) continue;
        pollfd p{tcp_.Get(), POLLIN | POLLRDHUP, 0};
        if (::poll(&p, 1, static_cast<int>(left)) < 0 && errno != EINTR) return false;
    }
}

}  // namespace relay
