// CBtManager: the manager thread that owns the pen connections, starts and stops the local device and
// tells the main loop which tray icon to show.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "relay/BtLocalDevice.h"
#include "relay/PenLinks.h"
#include "relay/sys/Event.h"
#include "relay/sys/PostQueue.h"

namespace relay {

class CBtConnection;

// Thread messages of the manager.
inline constexpr int kMsgManagerStop = 1126;
inline constexpr int kMsgDeviceArrival = 1127;
inline constexpr int kMsgLocalDeviceStop = 1129;

// Messages from the manager to the main loop: pen arrived, last pen gone, listener stopped.
inline constexpr int kMsgPenArrived = 1130;
inline constexpr int kMsgLastPenGone = 1131;
inline constexpr int kMsgListenerStopped = 1132;

// How long Stop() waits for the manager thread, and InitiateShutdown for the device.
inline constexpr int kStopTimeoutMs = 20000;

class CBtManager {
  public:
    // Pens relayed at the same time; a pen beyond them is refused by the device.
    static constexpr int kMaxConnections = 63;

    // postWindow posts a message to the main loop and returns false when it could not.
    explicit CBtManager(std::function<bool(int message)> postWindow);
    CBtManager(const CBtManager&) = delete;
    CBtManager& operator=(const CBtManager&) = delete;
    ~CBtManager();

    // Stores the settings and starts the manager thread. waitForBluez: the device waits for the system
    // bus and BlueZ when they are missing, instead of ending.
    bool Start(const std::string& host, int port, const std::string& serviceName, bool waitForBluez = false);
    // Asks the manager thread to end and waits for it at most timeoutMs. True when it ended in time.
    bool Stop(int timeoutMs = kStopTimeoutMs);

    // Called by a connection's thread once it is running; the manager then owns the connection.
    bool DeviceArrival(CBtConnection* connection);
    // Called by the device's thread as it ends.
    bool LocalDeviceStop(CBtLocalDevice* device);

    // A place for one more connection, taken by the device before it creates one; false when all
    // places are taken. The manager gives the place back when it destroys the connection.
    bool ReserveConnection();
    void ReleaseConnection();

    // The pens' descriptors, for ending a link from outside its connection.
    PenLinks& Links() { return links_; }

    // Why the device stopped listening; valid once kMsgListenerStopped has been posted.
    DeviceEnd ListenerEnd() const;

  private:
    struct Message {
        int id = 0;
        CBtConnection* connection = nullptr;
        CBtLocalDevice* device = nullptr;
    };

    void Run();
    void StartDevice();
    void HandleMessage();
    void RemoveConnection(size_t index);
    void GenerateWaitObjectsArray();
    void InitiateShutdown();

    std::function<bool(int)> postWindow_;
    PostQueue<Message> queue_;
    std::vector<std::unique_ptr<CBtConnection>> connections_;
    std::vector<int> waitObjects_;
    std::unique_ptr<CBtLocalDevice> device_;
    std::thread thread_;
    pid_t threadId_ = 0;
    Event ended_;
    std::atomic<int> places_{0};
    PenLinks links_;
    bool running_ = false;
    bool waitForBluez_ = false;
    mutable std::mutex endLock_;
    DeviceEnd listenerEnd_;
    std::string serviceName_;
    std::string host_;
    int port_ = 0;
};

}  // namespace relay
