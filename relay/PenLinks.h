// The pens' descriptors by Bluetooth address, so that the device thread can end a pen's link when BlueZ
// asks for it while the connection's own thread relays on it. A descriptor is listed from the creation
// of its connection until just before the connection closes it, so a listed number is never a stale one.
#pragma once

#include <map>
#include <mutex>

#include "relay/BtAddress.h"

namespace relay {

class PenLinks {
  public:
    void Add(BtAddress address, int fd);
    void Remove(int fd);
    // Shuts down both directions of every listed descriptor of the address; the connections see their
    // pen close. Returns how many there were.
    int ShutDown(BtAddress address);

  private:
    std::mutex mutex_;
    std::multimap<BtAddress, int> links_;
};

}  // namespace relay
