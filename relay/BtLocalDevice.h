// The local listener of pen connections, as the manager sees it.
#pragma once

#include "relay/sys/Event.h"

namespace relay {

class CBtLocalDevice {
  public:
    virtual ~CBtLocalDevice() = default;
    // Starts the device's thread; false when it could not be started.
    virtual bool Start() = 0;
    // Asks the device's thread to end.
    virtual void Stop() = 0;
    // Set by the device's thread as it ends.
    Event& StoppedEvent() { return stopped_; }

  protected:
    Event stopped_;
};

}  // namespace relay
