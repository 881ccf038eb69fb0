#include "relay/BluezConnection.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <stdexcept>

#include "relay/BtManager.h"
#include "relay/RelayLog.h"

namespace relay {

namespace {

// A failure of the relay; Run logs it and ends the connection.
struct RelayFailure : std::runtime_error {
    RelayFailure() : std::runtime_error("relay failure") {}
};

// The far side of a write has gone: nothing more can be delivered there.
bool IsPeerGone(int error) { return error == EPIPE || error == ECONNRESET || error == ENOTCONN; }

bool WouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EINTR; }

constexpr short kReadable = POLLIN | POLLHUP | POLLERR;
constexpr short kWritable = POLLOUT | POLLHUP | POLLERR;

}  // namespace

CBluezConnection::CBluezConnection(CBtManager& manager, BtAddress address, UniqueFd btSocket,
                                   std::string host, int port)
    : CBtConnection(manager, address, std::move(host), port), bt_(std::move(btSocket)) {
    manager_.Links().Add(address, bt_.Get());
}

CBluezConnection::~CBluezConnection() {
    Join();
    manager_.Links().Remove(bt_.Get());
    // BlueZ holds its own copy of the descriptor: closing ours alone would leave the pen's link up.
    if (bt_.Valid()) ::shutdown(bt_.Get(), SHUT_RDWR);
}

void CBluezConnection::Run() {
    toHost_ = Direction{};
    toPen_ = Direction{};
    closing_ = false;
    penHungUp_ = false;
    hostHungUp_ = false;
    endBy_ = -1;
    Log(kLogConnection, "CMsBtConnection %s starting.\n", AddressText().c_str());
    try {
        const int flags = ::fcntl(bt_.Get(), F_GETFL);
        if (flags < 0 || ::fcntl(bt_.Get(), F_SETFL, flags | O_NONBLOCK) != 0) {
            Log(kLogError,
                "CMsBtConnection::WSAEventSelect(1) call failed w/socket = [0x%X]. \nWSAGetLastError=[%d]\n",
                static_cast<unsigned>(bt_.Get()), errno);
            throw RelayFailure();
        }
        const int result = OnInitialized();
        if (result != 0) Log(kLogConnection, "CMsBtConnection connect failed: %d\n", result);
        if (result >= 0 && !Loop()) throw RelayFailure();
    } catch (const std::exception&) {
        Log(kLogError, "CMsBtConnection::Run - exception\n");
    }
    OnShutdown();
}

bool CBluezConnection::Loop() {
    for (;;) {
        if (!RelayPossible()) return false;
        if (closing_ && !toHost_.InFlight() && !toPen_.InFlight()) return true;
        const bool reading = !closing_;
        const bool readPen = reading && toHost_.open && !toHost_.InFlight();
        const bool readHost = reading && tcpConnected_ && toPen_.open && !toPen_.InFlight();
        // A side that is not read (its step towards the other side waits) is still watched for its
        // hang-up, once: a side that left must end the relay even while the other side takes nothing.
        const short btWanted = static_cast<short>((readPen ? POLLIN : 0) | (toPen_.InFlight() ? POLLOUT : 0) |
                                                  (!readPen && !penHungUp_ ? POLLRDHUP : 0));
        const short tcpWanted =
            static_cast<short>((readHost ? POLLIN : 0) | (toHost_.InFlight() ? POLLOUT : 0) |
                               (!readHost && tcpConnected_ && !hostHungUp_ ? POLLRDHUP : 0));
        // A descriptor with nothing wanted stays out of the poll, so that a hang-up already noted on it
        // cannot spin the loop while the other direction waits.
        pollfd waits[3] = {
            {abort_.Fd(), POLLIN, 0},
            {btWanted != 0 ? bt_.Get() : -1, btWanted, 0},
            {tcpWanted != 0 ? tcp_.Get() : -1, tcpWanted, 0},
        };
        const int n = ::poll(waits, 3, PollTimeout());
        if (n < 0) {
            if (errno == EINTR) continue;
            Log(kLogConnection, "CMsBtConnection::Run - unexpected result = %x, err=0x%x\n", n, errno);
            return true;
        }
        if (waits[0].revents != 0) {
            Log(kLogConnection, "CMsBtConnection %s aborting.\n", AddressText().c_str());
            return true;
        }
        if (endBy_ >= 0 && MonotonicMs() >= endBy_) {
            Log(kLogConnection,
                "CMsBtConnection %s gave up: %zu bytes to the host, %zu to the pen not taken "
                "within %d ms after a side left\n",
                AddressText().c_str(), toHost_.size - toHost_.sent, toPen_.size - toPen_.sent,
                kEndDeliveryMs);
            return true;
        }
        const short btEvents = waits[1].revents;
        const short tcpEvents = waits[2].revents;
        if (!readPen) NoteHangUp(btEvents, penHungUp_, "bt socket");
        if (!readHost && tcpConnected_) NoteHangUp(tcpEvents, hostHungUp_, "tcp socket");
        Step step = Step::kGoOn;
        // Completions first: a direction's step must be delivered before its source is read again.
        if (toHost_.InFlight() && (tcpEvents & kWritable)) step = FinishToHost();
        if (step == Step::kGoOn && toPen_.InFlight() && (btEvents & kWritable)) step = FinishToPen();
        if (step == Step::kGoOn && readPen && (btEvents & kReadable)) step = SendToHost(btEvents);
        if (step == Step::kGoOn && readHost && (tcpEvents & kReadable)) step = ReceiveFromHost();
        if (step == Step::kEnd) return true;
        if (step == Step::kFail) return false;
    }
}

bool CBluezConnection::NoteHangUp(short revents, bool& hungUp, const char* side) {
    if (hungUp || (revents & (POLLRDHUP | POLLHUP | POLLERR)) == 0) return false;
    hungUp = true;
    Log(kLogConnection,
        "CMsBtConnection %s %s hung up: 0x%x, %zu bytes to the host, %zu to the pen in flight\n",
        AddressText().c_str(), side, static_cast<unsigned>(revents), toHost_.size - toHost_.sent,
        toPen_.size - toPen_.sent);
    SideLeft();
    return true;
}

void CBluezConnection::SideLeft() {
    if (endBy_ < 0) endBy_ = MonotonicMs() + kEndDeliveryMs;
}

int CBluezConnection::PollTimeout() const {
    if (endBy_ < 0) return -1;
    const long long left = endBy_ - MonotonicMs();
    return left <= 0 ? 0 : static_cast<int>(left);
}

bool CBluezConnection::RelayPossible() const { return toHost_.open || (toPen_.open && tcpConnected_); }

CBluezConnection::Step CBluezConnection::EndAfterSteps() {
    // Nothing is read any more; what was already read from one side is still owed to the other.
    if (!toHost_.InFlight() && !toPen_.InFlight()) return Step::kEnd;
    closing_ = true;
    SideLeft();
    return Step::kGoOn;
}

CBluezConnection::Step CBluezConnection::SendToHost(short revents) {
    const ssize_t n = Read(toHost_.bytes.data(), kStepBytes);
    if (n == -1) return Step::kGoOn;
    if (n < 0) return Step::kFail;
    if (n == 0) {
        Log(kLogConnection, "CMsBtConnection %s bt socket closed: 0x%x\n", AddressText().c_str(),
            static_cast<unsigned>(revents));
        penHungUp_ = true;
        return EndAfterSteps();
    }
    toHost_.size = static_cast<size_t>(n);
    toHost_.sent = 0;
    return FinishToHost();
}

CBluezConnection::Step CBluezConnection::FinishToHost() {
    while (toHost_.InFlight()) {
        const ssize_t n = ::send(tcp_.Get(), toHost_.bytes.data() + toHost_.sent, toHost_.size - toHost_.sent,
                                 MSG_NOSIGNAL);
        if (n > 0) {
            toHost_.sent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && WouldBlock(errno)) return Step::kGoOn;
        const int error = n < 0 ? errno : EPIPE;
        Log(kLogConnection, "CMsBtConnection failed to send data:%d \n", error);
        if (!IsPeerGone(error)) return Step::kFail;
        // The host no longer takes data; what it still sends goes on to the pen.
        toHost_ = Direction{};
        toHost_.open = false;
        SideLeft();
        return RelayPossible() ? Step::kGoOn : Step::kFail;
    }
    return Step::kGoOn;
}

CBluezConnection::Step CBluezConnection::ReceiveFromHost() {
    const ssize_t n = ::recv(tcp_.Get(), toPen_.bytes.data(), kStepBytes, 0);
    if (n > 0) {
        toPen_.size = static_cast<size_t>(n);
        toPen_.sent = 0;
        return FinishToPen();
    }
    if (n < 0 && WouldBlock(errno)) return Step::kGoOn;
    if (n == 0 || IsPeerGone(errno)) {
        Log(kLogConnection, "CMsBtConnection %s closing(2).\n", AddressText().c_str());
        hostHungUp_ = true;
        return EndAfterSteps();
    }
    Log(kLogConnection, "CMsBtConnection failed to write data(2): %d", errno);
    return Step::kFail;
}

CBluezConnection::Step CBluezConnection::FinishToPen() {
    if (Write(toPen_)) return Step::kGoOn;
    const int error = errno;
    Log(kLogConnection, "CMsBtConnection failed to write data: %d \n", error);
    if (!IsPeerGone(error)) return Step::kFail;
    // The pen no longer takes data; what it sent before it went still goes on to the host.
    toPen_ = Direction{};
    toPen_.open = false;
    SideLeft();
    return RelayPossible() ? Step::kGoOn : Step::kFail;
}

ssize_t CBluezConnection::Read(char* buffer, size_t size) {
    const ssize_t n = ::read(bt_.Get(), buffer, size);
    if (n >= 0) return n;
    if (WouldBlock(errno)) return -1;
    Log(kLogConnection, "CMsBtConnection::Read(%d) - error\n", errno);
    return -2;
}

bool CBluezConnection::Write(Direction& step) {
    while (step.InFlight()) {
        const ssize_t n = ::write(bt_.Get(), step.bytes.data() + step.sent, step.size - step.sent);
        if (n > 0) {
            step.sent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && WouldBlock(errno)) return true;
        if (n == 0) errno = EPIPE;
        return false;
    }
    return true;
}

}  // namespace relay
