// The local listener of pen connections, as the manager sees it.
#pragma once

#include <string>

#include "relay/sys/Event.h"

namespace relay {

// Why a device stopped listening.
struct DeviceEnd {
    // The system bus or BlueZ cannot be reached: the program cannot do its work at all.
    bool bluezMissing = false;
    // Of those, the system bus itself (D-Bus is not running or not reachable).
    bool busMissing = false;
    // A short text for the user, empty when the device was asked to stop.
    std::string reason;
};

class CBtLocalDevice {
  public:
    virtual ~CBtLocalDevice() = default;
    // Starts the device's thread; false when it could not be started.
    virtual bool Start() = 0;
    // Asks the device's thread to end.
    virtual void Stop() = 0;
    // Set by the device's thread as it ends.
    Event& StoppedEvent() { return stopped_; }
    // Why it ended; set by its thread before it reports its stop to the manager.
    const DeviceEnd& End() const { return end_; }

  protected:
    Event stopped_;
    DeviceEnd end_;
};

}  // namespace relay
