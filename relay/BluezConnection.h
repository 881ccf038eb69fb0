// CBluezConnection: relays one pen's descriptor from BlueZ to its TCP connection and back, one step of at
// most 1024 bytes in flight per direction. A step's bytes are all delivered, in order, before the next
// read in that direction.
// Formerly CMsBtConnection (MsBtConnection.h); its log lines still carry that name, which the log's
// readers and their filters know it by.
#pragma once

#include <array>
#include <cstddef>

#include "relay/BtConnection.h"

namespace relay {

class CBluezConnection : public CBtConnection {
  public:
    static constexpr size_t kStepBytes = 1024;
    // Once one side has left (its end read, its hang-up seen, or a write to it refused), the other side
    // gets this long to take what is still owed to it; then the relay ends all the same.
    static constexpr int kEndDeliveryMs = 10000;

    // Takes the pen's socket (our copy of BlueZ's descriptor).
    CBluezConnection(CBtManager& manager, BtAddress address, UniqueFd btSocket, std::string host, int port);
    // Shuts the pen's socket down (BlueZ keeps a copy, so only that ends the link) and closes it.
    ~CBluezConnection() override;

    void Run() override;

  private:
    // One direction of the relay: the bytes of the step in flight.
    struct Direction {
        std::array<char, kStepBytes> bytes{};
        size_t size = 0;
        size_t sent = 0;
        // False once its destination failed; its source is then no longer read.
        bool open = true;
        bool InFlight() const { return sent < size; }
    };

    enum class Step { kGoOn, kEnd, kFail };

    bool Loop();
    Step SendToHost(short revents);
    Step ReceiveFromHost();
    Step FinishToHost();
    Step FinishToPen();
    // Reads from the pen's socket: bytes read, 0 at its end, -1 when nothing is there, -2 on failure.
    ssize_t Read(char* buffer, size_t size);
    // Writes what it can of the step to the pen's socket: false on failure.
    bool Write(Direction& step);
    bool RelayPossible() const;
    // One side has closed: the relay ends once the step in flight towards the other side is delivered.
    Step EndAfterSteps();
    // A side has left: starts the bound on what is still delivered.
    void SideLeft();
    // Notes a hang-up seen on a side that is not being read; true when there was one.
    bool NoteHangUp(short revents, bool& hungUp, const char* side);
    // Milliseconds the next poll may wait: -1 until a side has left.
    int PollTimeout() const;

    UniqueFd bt_;
    Direction toHost_;
    Direction toPen_;
    bool closing_ = false;
    // A hang-up seen while the side was not read; its end is read once its direction reads again.
    bool penHungUp_ = false;
    bool hostHungUp_ = false;
    // Monotonic time by which the relay ends, once a side has left (-1 before).
    long long endBy_ = -1;
};

}  // namespace relay
