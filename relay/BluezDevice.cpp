/*
 * Runs the pen listener on its own thread: look for an adapter, offer the serial-port service,
 * then serve bus events until told to stop or until something fails. Each stage runs only if the
 * one before succeeded, and a failing stage leaves its explanation in end_. Stop and the
 * destructor reach the thread through abort_, which both the wait for BlueZ and the listening poll
 * watch. Each accepted pen becomes a connection object that owns its socket and is handed over to
 * its own thread.
 */
#include "relay/BluezDevice.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "relay/BluezConnection.h"
#include "relay/BtManager.h"
#include "relay/RelayLog.h"
#include "relay/sys/ServiceManager.h"

namespace relay {

namespace {

// A failure of the listener; the device thread logs it and ends.
struct DeviceFailure : std::runtime_error {
    DeviceFailure() : std::runtime_error("device failure") {}
};

}  // namespace

CBluezDevice::CBluezDevice(CBtManager& manager, const std::string& serviceName, std::string host, int port,
                           bool waitForBluez)
    : manager_(manager),
      serviceName_(serviceName.substr(0, kDeviceServiceNameMax)),
      host_(std::move(host)),
      port_(port),
      waitForBluez_(waitForBluez) {}

// Must run on a thread other than thread_, which cannot join itself. If Start was never called,
// there is nothing to join.
CBluezDevice::~CBluezDevice() {
    Stop();
    if (thread_.joinable()) thread_.join();
}

// Call once: assigning over a still joinable std::thread terminates the process. True means only
// that the thread was launched; setup failures show up later, in end_.
bool CBluezDevice::Start() {
    thread_ = std::thread([this] { ManagerThread(); });
    return true;
}

void CBluezDevice::Stop() { abort_.Signal(); }

// A setup stage that returns false goes straight to the cleanup, while a false from Listen is
// turned into an exception so that it is logged as an error first. Both ways end in the same
// cleanup, so UnregisterProfile is also called when no profile was registered.
void CBluezDevice::ManagerThread() {
    try {
        if (InitHardware() && StartService()) {
            Log(kLogDevice, "CMsBtDevice::Run - thread start\n");
            if (!Listen()) throw DeviceFailure();
        }
    } catch (const std::exception&) {
        Log(kLogError, "CMsBtDevice::ManagerThread - exception\n");
        stopped_.Signal();
    }
    bluez_.UnregisterProfile();
    manager_.LocalDeviceStop(this);
    stopped_.Signal();
}

bool CBluezDevice::InitHardware() {
    std::string error;
    AdapterInfo adapter;
    const AdapterLookup lookup = LookUpAdapter(adapter, error);
    switch (lookup) {
        case AdapterLookup::kFound:
            Log(kLogDevice, "CMsBtDevice::InitHardware: %s %s \n", adapter.name.c_str(),
                BtAddressText(adapter.address).c_str());
            return true;
        // These three share one log line; the text in error, logged below, tells them apart.
        case AdapterLookup::kNoBus:
        case AdapterLookup::kNoBluez:
        case AdapterLookup::kNotFound:
            Log(kLogDevice, "CMsBtDevice::InitHardware : Could not enumerate first radio\n");
            break;
        case AdapterLookup::kNoInfo:
            Log(kLogDevice, "CMsBtDevice::InitHardware : Could not get radio info\n");
            break;
    }
    if (!error.empty()) Log(kLogDevice, "CMsBtDevice::InitHardware : %s\n", error.c_str());
    // A missing bus counts as missing BlueZ too: kNoBus sets both flags, kNoBluez only
    // bluezMissing, kNotFound and kNoInfo neither.
    end_.bluezMissing = lookup == AdapterLookup::kNoBus || lookup == AdapterLookup::kNoBluez;
    end_.busMissing = lookup == AdapterLookup::kNoBus;
    end_.reason = error;
    return false;
}

// Retries only while the bus or BlueZ is missing. With BlueZ present but no adapter, kNotFound is
// returned at once, even when waitForBluez_ is set.
AdapterLookup CBluezDevice::LookUpAdapter(AdapterInfo& adapter, std::string& error) {
    bool waiting = false;
    for (;;) {
        const AdapterLookup lookup =
            bluez_.Open(error) < 0 ? AdapterLookup::kNoBus : bluez_.FindFirstAdapter(adapter, error);
        const bool missing = lookup == AdapterLookup::kNoBus || lookup == AdapterLookup::kNoBluez;
        if (!missing || !waitForBluez_) {
            if (waiting && !missing) Log(kLogDevice, "CMsBtDevice::InitHardware : BlueZ is there\n");
            return lookup;
        }
        // Announced on the first failed round only, so a long wait does not add a log line every
        // two seconds.
        if (!waiting) {
            Log(kLogDevice, "CMsBtDevice::InitHardware : waiting for BlueZ: %s\n", error.c_str());
            NotifyStatus("Waiting for BlueZ on the system bus (" + error + ")");
            waiting = true;
        }
        // A stop cuts the pause short. The lookup result still says what was missing, but the stop
        // replaces the error text and so becomes end_.reason.
        if (abort_.Wait(kBluezRetryMs)) {
            error = "stopped while waiting for BlueZ";
            return lookup;
        }
    }
}

// The handlers are exported before the profile is registered, so they are in place by the time
// BlueZ can announce a pen.
bool CBluezDevice::StartService() {
    BluezLink::Handlers handlers;
    handlers.newConnection = [this](const std::string& path, UniqueFd fd, int copyError) {
        return OnNewConnection(path, std::move(fd), copyError);
    };
    handlers.requestDisconnection = [this](const std::string& path) {
        const BtAddress address = BtAddressFromDevicePath(path).value_or(0);
        const int ended = manager_.Links().ShutDown(address);
        Log(kLogDevice, "CMsBtDevice: BlueZ asks to disconnect %s: %d link(s) shut down\n",
            BtAddressText(address).c_str(), ended);
    };
    // Keeps the pointer, not a copy: the text must stay alive until Listen has put it into
    // end_.reason.
    handlers.profileGone = [this](const char* why) { profileGone_ = why; };
    int r = bluez_.ExportProfile(std::move(handlers));
    if (r < 0) {
        Log(kLogDevice, "CMsBtDevice::StartService : WSASocket() call failed. WSAGetLastError = [%d]\n", -r);
        end_.reason = std::string("the service cannot be offered on the system bus: ") + std::strerror(-r);
        return false;
    }
    std::string error;
    r = bluez_.RegisterProfile(serviceUuid_, serviceName_, error);
    if (r < 0) {
        Log(kLogDevice, "CMsBtDevice::StartService : WSASetService() call failed. WSAGetLastError=[%d]\n",
            -r);
        Log(kLogDevice, "CMsBtDevice::StartService : RegisterProfile: %s\n", error.c_str());
        end_.reason = "BlueZ refused the service " + serviceName_ + ": " + error;
        return false;
    }
    NotifyStatus("Listening for pens as " + serviceName_ + ", relaying to " + host_ + ":" +
                 std::to_string(port_));
    return true;
}

// True means an ordinary end, by abort or by a failed poll; false means the bus or the service was
// lost, with end_.reason set.
bool CBluezDevice::Listen() {
    for (;;) {
        pollfd waits[2] = {{-1, 0, 0}, {abort_.Fd(), POLLIN, 0}};
        const int timeout = bluez_.PollSetup(waits[0]);
        const int n = ::poll(waits, 2, timeout);
        if (n < 0 && errno == EINTR) continue;
        // Tested before the bus is processed, so a stop wins over bus events that arrive in the
        // same poll. A timeout (n is 0) passes on to Process.
        if (n < 0 || waits[1].revents != 0) {
            Log(kLogDevice, "CMsBtDevice - aborting... %d\n", n < 0 ? -1 : 1);
            return true;
        }
        const int r = bluez_.Process();
        if (r == -ECONNRESET || r == -ENOTCONN) {
            Log(kLogError, "CMsBtDevice: WSAEnumNetworkEvents() event:0x%x, %d\n",
                static_cast<unsigned>(waits[0].revents), -r);
            Log(kLogError, "CMsBtDevice: the system bus connection is gone\n");
            end_.reason = "the system bus connection is gone";
            return false;
        }
        if (r < 0) {
            Log(kLogError, "CMsBtDevice: WSAEnumNetworkEvents() error: 0x%x\n", static_cast<unsigned>(-r));
            end_.reason = std::string("the system bus failed: ") + std::strerror(-r);
            return false;
        }
        if (profileGone_ != nullptr) {
            Log(kLogError, "CMsBtDevice: WSAEnumNetworkEvents() event:0x%x, %d\n",
                static_cast<unsigned>(waits[0].revents), 0);
            Log(kLogError, "CMsBtDevice: the service is gone: %s\n", profileGone_);
            end_.reason = std::string("the service is gone: ") + profileGone_;
            return false;
        }
    }
}

bool CBluezDevice::OnNewConnection(const std::string& devicePath, UniqueFd fd, int copyError) {
    if (!fd.Valid()) {
        Log(kLogDevice, "CMsBtDevice: accept() failed: %d", copyError);
        return false;
    }
    const std::string address = BtAddressText(BtAddressFromDevicePath(devicePath).value_or(0));
    // The slot is taken before the connection is built, so a failure after this point must give it
    // back. A refused pen is shut down explicitly because BlueZ holds its own copy of the
    // descriptor, and closing ours would leave the link up.
    if (!manager_.ReserveConnection()) {
        Log(kLogError, "CMsBtDevice: refused connection from: %s, %d pens are connected already\n",
            address.c_str(), CBtManager::kMaxConnections);
        ::shutdown(fd.Get(), SHUT_RDWR);
        return false;
    }
    std::unique_ptr<CBluezConnection> connection;
    try {
        connection = std::make_unique<CBluezConnection>(
            manager_, BtAddressFromDevicePath(devicePath).value_or(0), std::move(fd), host_, port_);
        // Start is inside the try and Begin outside: until release() the unique_ptr still owns the
        // connection, so if Start throws, the connection is destroyed here and its destructor
        // shuts the pen's socket down.
        connection->Start();
    } catch (const std::exception& e) {
        manager_.ReleaseConnection();
        Log(kLogError, "CMsBtDevice: cannot start a connection for %s: %s\n", address.c_str(), e.what());
        return false;
    }
    Log(kLogDevice, "CMsBtDevice: accepted new connection from: %s \n", address.c_str());
    // From here on the connection belongs to its thread, which hands it to the manager.
    connection.release()->Begin();
    return true;
}

}  // namespace relay
