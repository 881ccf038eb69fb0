// CBtConnection: one pen connection with its own thread, and its TCP side towards the host.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <string>
#include <thread>

#include "relay/BtAddress.h"
#include "relay/sys/Event.h"
#include "relay/sys/UniqueFd.h"

namespace relay {

class CBtManager;

class CBtConnection {
  public:
    CBtConnection(CBtManager& manager, BtAddress address, std::string host, int port);
    CBtConnection(const CBtConnection&) = delete;
    CBtConnection& operator=(const CBtConnection&) = delete;
    // Waits for the thread and closes the sockets.
    virtual ~CBtConnection();

    // Announces the connection to the manager and connects to the host: 0 connected, a positive
    // connect error code, or -1 when the connection could not even be tried. Throws when the manager
    // cannot be told.
    virtual int OnInitialized();
    // Ends the sending side of the TCP connection and gives the host a moment to close.
    virtual void OnShutdown();
    // The relay loop, on the connection's thread.
    virtual void Run() = 0;

    // Starts the thread, which waits for Begin() before it runs the relay.
    void Start();
    void Begin();
    // Waits for the thread to end.
    void Join();

    // Set as the thread ends; the manager waits on it.
    int EndedFd() const { return ended_.Fd(); }
    BtAddress Address() const { return address_; }
    std::string AddressText() const { return BtAddressText(address_); }
    pid_t ThreadId() const { return threadId_.load(); }

  protected:
    CBtManager& manager_;
    Event abort_;
    UniqueFd tcp_;
    bool tcpConnected_ = false;
    bool announced_ = false;
    std::string host_;
    int port_;

  private:
    void ThreadMain();
    int Connect();
    // Reads and drops what the host still sends, for at most timeoutMs: true once the host has closed.
    bool DiscardUntilClosed(int timeoutMs, long long& discarded);

    std::thread thread_;
    std::atomic<pid_t> threadId_{0};
    Event start_;
    Event ended_;
    BtAddress address_;
};

}  // namespace relay
