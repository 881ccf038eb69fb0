// Owning handles for sd-bus objects, and the poll parameters of a bus connection.
#pragma once

#include <poll.h>
#include <systemd/sd-bus.h>

#include <memory>
#include <string>

namespace relay {

struct SdBusUnref {
    void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
struct SdBusMessageUnref {
    void operator()(sd_bus_message* m) const { sd_bus_message_unref(m); }
};
struct SdBusSlotUnref {
    void operator()(sd_bus_slot* slot) const { sd_bus_slot_unref(slot); }
};

using SdBusPtr = std::unique_ptr<sd_bus, SdBusUnref>;
using SdBusMessagePtr = std::unique_ptr<sd_bus_message, SdBusMessageUnref>;
using SdBusSlotPtr = std::unique_ptr<sd_bus_slot, SdBusSlotUnref>;

// An sd_bus_error that frees itself.
class SdBusError {
  public:
    SdBusError() = default;
    SdBusError(const SdBusError&) = delete;
    SdBusError& operator=(const SdBusError&) = delete;
    ~SdBusError() { sd_bus_error_free(&error_); }
    sd_bus_error* Get() { return &error_; }
    // "name: message", or the text of the errno value when the bus gave no error.
    std::string Text(int r) const;

  private:
    sd_bus_error error_ = SD_BUS_ERROR_NULL;
};

// Fills a pollfd for the bus and returns the poll timeout in milliseconds (-1: none).
int BusPollSetup(sd_bus* bus, pollfd& p);

}  // namespace relay
