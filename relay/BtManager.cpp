/*
 * Runs the thread that owns the relayed connections and the local device they come from. Other
 * threads hand it work through its queue; its poll loop sleeps on that queue and on one descriptor
 * per connection, which signals that the connection's thread is ending. Arrivals add to the owned
 * list, ends remove from it, and the postWindow callback tells the main loop. After a stop request
 * the device is stopped first, and the loop then goes on until no connection is listed or still
 * expected.
 */
#include "relay/BtManager.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "relay/BluezDevice.h"
#include "relay/BtConnection.h"
#include "relay/RelayLog.h"

namespace relay {

namespace {

// A failure inside one turn of the manager loop; the loop logs it and goes on.
struct ManagerFailure : std::runtime_error {
    ManagerFailure() : std::runtime_error("manager failure") {}
};

}  // namespace

CBtManager::CBtManager(std::function<bool(int)> postWindow) : postWindow_(std::move(postWindow)) {}

CBtManager::~CBtManager() {
    if (thread_.joinable()) {
        // Only reached when Stop() gave up waiting; the process is ending.
        thread_.detach();
    }
}

bool CBtManager::Start(const std::string& host, int port, const std::string& serviceName, bool waitForBluez) {
    // The settings are stored before the thread is created, so Run() can read them without a lock.
    waitForBluez_ = waitForBluez;
    host_ = host;
    port_ = port;
    serviceName_ = serviceName;
    running_ = true;
    thread_ = std::thread([this] { Run(); });
    return true;
}

bool CBtManager::Stop(int timeoutMs) {
    // The post fails once Run() has closed the queue; all that is left then is to join a thread
    // that has already ended.
    if (!queue_.Post({kMsgManagerStop})) {
        Log(kLogManager, "CBtManager::Stop() failed: %d \n", ESRCH);
        if (!thread_.joinable() || !ended_.Wait(0)) return false;
    } else if (!ended_.Wait(timeoutMs)) {
        return false;
    }
    thread_.join();
    return true;
}

// Runs on the connection's thread. On false the caller keeps the ownership, and
// CBtConnection::ThreadMain then deletes the object itself.
bool CBtManager::DeviceArrival(CBtConnection* connection) {
    if (queue_.Post({kMsgDeviceArrival, connection})) return true;
    Log(kLogError, "CBtManager::DeviceArrival() failed: %d \n", ESRCH);
    return false;
}

bool CBtManager::LocalDeviceStop(CBtLocalDevice* device) {
    if (queue_.Post({kMsgLocalDeviceStop, nullptr, device})) return true;
    Log(kLogManager, "CBtManager::LocalDeviceStop() failed: %d \n", ESRCH);
    return false;
}

bool CBtManager::ReserveConnection() {
    // A failed exchange reloads `taken`, so the limit is checked again on each try. With 62 places
    // taken and two callers at once, one moves the count to 63; the other reloads 63 and is
    // refused.
    int taken = places_.load();
    do {
        if (taken >= kMaxConnections) return false;
    } while (!places_.compare_exchange_weak(taken, taken + 1));
    return true;
}

void CBtManager::ReleaseConnection() { --places_; }

DeviceEnd CBtManager::ListenerEnd() const {
    std::lock_guard lock(endLock_);
    return listenerEnd_;
}

void CBtManager::Run() {
    threadId_ = ::gettid();
    StartDevice();
    for (;;) {
        // A connection the device has created but that has not announced itself yet still needs the
        // manager, so the thread waits for it as for the listed ones.
        if (!running_ && connections_.empty() && places_.load() == 0) {
            Log(kLogManager, "CBtManager::Run thread exit id=%#x\n", static_cast<unsigned>(threadId_));
            break;
        }
        try {
            Log(kLogManager, "CBtManager::Run - %d pen(s) docked\n", static_cast<int>(connections_.size()));
            std::vector<pollfd> waits;
            // Entry i belongs to connections_[i] and the queue comes last, so an index below
            // waitObjects_.size() names the connection that ended.
            for (int fd : waitObjects_) waits.push_back({fd, POLLIN, 0});
            waits.push_back({queue_.Fd(), POLLIN, 0});
            const int n = ::poll(waits.data(), waits.size(), -1);
            if (n < 0) {
                if (errno == EINTR) continue;
                Log(kLogError, "CBtManager::Run - unexpected result = %x, err=0x%x\n", n, errno);
                throw ManagerFailure();
            }
            // Each turn serves one event, ended connections before the queue; another one that
            // ended is still signalled at the next poll.
            size_t ended = 0;
            while (ended < waitObjects_.size() && waits[ended].revents == 0) ++ended;
            if (ended < waitObjects_.size()) {
                RemoveConnection(ended);
            } else {
                HandleMessage();
            }
        } catch (const std::exception&) {
            Log(kLogError, "CBtManager::Run - exception, continuing...\n");
        }
    }
    // The device goes first: it still posts its stop as it ends.
    device_.reset();
    // From here on posts fail, which tells the callers that the manager is gone. ended_ comes last
    // because Stop() joins the thread right after it.
    queue_.Close();
    ended_.Signal();
}

void CBtManager::StartDevice() {
    try {
        device_ = std::make_unique<CBluezDevice>(*this, serviceName_, host_, port_, waitForBluez_);
        // device_ stays null if the constructor throws and stays set if Start() fails. The loop
        // runs in both cases, so a stop request is still answered.
        if (!device_->Start()) throw ManagerFailure();
    } catch (const std::exception&) {
        Log(kLogManager, "CBtManager::Run - exception on startup, continuing anyway...\n");
    }
}

void CBtManager::HandleMessage() {
    queue_.Acknowledge();
    const std::optional<Message> message = queue_.Take();
    if (!message) {
        Log(kLogError, "CBtManager::Run - no message ready\n");
        throw ManagerFailure();
    }
    switch (message->id) {
        case kMsgManagerStop:
            Log(kLogManager, "CBtManager::Run - exiting\n");
            // Blocks this thread until the device has stopped or the wait times out. Connections
            // are not ended here; clearing running_ only lets the loop finish once the last one is
            // gone.
            InitiateShutdown();
            running_ = false;
            break;
        case kMsgDeviceArrival: {
            CBtConnection* connection = message->connection;
            Log(kLogManager, "CBtManager::Run - device arrival\n");
            Log(kLogManager, "CBtManager::Run - device arrival %s, thread=0x%x \n",
                connection->AddressText().c_str(), static_cast<unsigned>(connection->ThreadId()));
            // The raw pointer becomes owned here. Without the rebuilt wait list the end of this
            // connection would go unnoticed.
            connections_.emplace_back(connection);
            GenerateWaitObjectsArray();
            postWindow_(kMsgPenArrived);
            break;
        }
        case kMsgLocalDeviceStop:
            Log(kLogManager, "CBtManager::Run - stopping device \n");
            if (message->device != nullptr) {
                message->device->Stop();
                // The reason is stored before the message is posted, because the main loop reads
                // it through ListenerEnd(), on its own thread, when that message arrives.
                std::lock_guard lock(endLock_);
                listenerEnd_ = message->device->End();
            }
            postWindow_(kMsgListenerStopped);
            break;
        default:
            Log(kLogError, "CBtManager::Run - received unknown message = %x\n", message->id);
            throw ManagerFailure();
    }
}

void CBtManager::RemoveConnection(size_t index) {
    CBtConnection* connection = connections_[index].get();
    Log(kLogManager, "CBtManager::Run - device removal %s, thread=0x%x \n", connection->AddressText().c_str(),
        static_cast<unsigned>(connection->ThreadId()));
    // The end event is signalled while the thread is still returning, so it is joined before
    // erase() destroys the object. `connection` dangles after that.
    connection->Join();
    connections_.erase(connections_.begin() + static_cast<std::ptrdiff_t>(index));
    ReleaseConnection();
    GenerateWaitObjectsArray();
    if (connections_.empty()) postWindow_(kMsgLastPenGone);
}

void CBtManager::GenerateWaitObjectsArray() {
    Log(kLogManager, "CBtManager::GenerateWaitObjectsArray() : %d objects \n",
        static_cast<int>(connections_.size()));
    waitObjects_.clear();
    for (size_t i = 0; i < connections_.size(); ++i) {
        const CBtConnection& connection = *connections_[i];
        waitObjects_.push_back(connection.EndedFd());
        Log(kLogManager, "CBtManager::GenerateWaitObjectsArray(%d) : %s, thread=0x%x \n",
            static_cast<int>(i + 1), connection.AddressText().c_str(),
            static_cast<unsigned>(connection.ThreadId()));
    }
}

void CBtManager::InitiateShutdown() {
    Log(kLogManager, "CBtManager::InitiateShutdown()\n");
    if (device_) {
        device_->Stop();
        device_->StoppedEvent().Wait(kStopTimeoutMs);
        Log(kLogManager, "CBtManager::InitiateShutdown() - %d local device(s) stopped.\n", 1);
    }
    Log(kLogManager, "CBtManager::InitiateShutdown() - done.\n");
}

}  // namespace relay
