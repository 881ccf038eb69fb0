// The device thread's link to BlueZ on the system bus: the first adapter, the serial-port profile
// registered with org.bluez.ProfileManager1, and the exported org.bluez.Profile1 object through which
// every pen connection arrives as a socket descriptor. All calls belong to one thread.
#pragma once

#include <poll.h>

#include <functional>
#include <optional>
#include <string>

#include "relay/BtAddress.h"
#include "relay/sys/SdBus.h"
#include "relay/sys/UniqueFd.h"

namespace relay {

struct AdapterInfo {
    std::string path;
    std::string name;
    BtAddress address = 0;
};

// kNoBus: the system bus cannot be reached; kNoBluez: BlueZ does not answer on it; kNotFound: BlueZ has
// no adapter; kNoInfo: the first adapter has no readable Name and Address.
enum class AdapterLookup { kFound, kNoBus, kNoBluez, kNotFound, kNoInfo };

class BluezLink {
  public:
    struct Handlers {
        // A pen connection: the device object path and our own copy of the descriptor (invalid when it
        // could not be copied, with the errno in copyError). Returns false to refuse the connection.
        std::function<bool(const std::string& devicePath, UniqueFd fd, int copyError)> newConnection;
        // BlueZ asks to let the device's connection go.
        std::function<void(const std::string& devicePath)> requestDisconnection;
        // The profile is gone: BlueZ released it or left the bus.
        std::function<void(const char* why)> profileGone;
    };

    BluezLink() = default;
    BluezLink(const BluezLink&) = delete;
    BluezLink& operator=(const BluezLink&) = delete;
    ~BluezLink();

    // Connects to the system bus (DBUS_SYSTEM_BUS_ADDRESS may name another), dropping any earlier
    // connection. Negative errno on failure.
    int Open(std::string& error);
    // The adapter with the lowest object path among BlueZ's managed objects.
    AdapterLookup FindFirstAdapter(AdapterInfo& adapter, std::string& error);
    // Exports the Profile1 object. Negative errno on failure.
    int ExportProfile(Handlers handlers);
    // Registers the exported object as the profile with this UUID and name. Negative errno on failure.
    int RegisterProfile(const std::string& uuid, const std::string& name, std::string& error);
    void UnregisterProfile();

    // Poll parameters; Process() handles what the bus has and returns a negative errno when the
    // connection failed.
    int PollSetup(pollfd& p);
    int Process();

    static constexpr const char* kProfilePath = "/org/talvo/btbridge/spp";

  private:
    static const sd_bus_vtable kProfileVtable[];
    static int OnNewConnection(sd_bus_message* m, void* userdata, sd_bus_error* error);
    static int OnRequestDisconnection(sd_bus_message* m, void* userdata, sd_bus_error* error);
    static int OnRelease(sd_bus_message* m, void* userdata, sd_bus_error* error);
    static int OnNameOwnerChanged(sd_bus_message* m, void* userdata, sd_bus_error* error);

    SdBusPtr bus_;
    SdBusSlotPtr objectSlot_;
    SdBusSlotPtr nameSlot_;
    Handlers handlers_;
    bool registered_ = false;
};

}  // namespace relay
