// An auto-reset event on an eventfd: Signal() sets it, a successful Wait() or Consume() clears it.
// The descriptor can be polled together with sockets and bus connections.
#pragma once

#include "relay/sys/UniqueFd.h"

namespace relay {

class Event {
  public:
    // Throws std::system_error when no eventfd can be created.
    Event();

    void Signal();
    // Clears the event; true when it was set.
    bool Consume();
    // Waits for the event at most timeoutMs milliseconds (-1: no limit) and clears it; true when it came.
    bool Wait(int timeoutMs);
    int Fd() const { return fd_.Get(); }

  private:
    UniqueFd fd_;
};

// Milliseconds of the monotonic clock.
long long MonotonicMs();

}  // namespace relay
