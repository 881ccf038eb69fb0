/*
 * Finds a Bluetooth adapter through BlueZ and receives the connections BlueZ hands to an exported
 * profile object, all over sd-bus. Open() comes first, as the other calls use its bus;
 * ExportProfile() belongs before RegisterProfile(), so that the object exists when BlueZ calls it.
 * From then on PollSetup() and Process() drive the bus, and Process() runs the static callbacks,
 * which reach the object through userdata and pass events to handlers_. registered_ links the two
 * sides: a successful registration sets it, and unregistering, a release or the loss of BlueZ
 * clears it.
 */
#include "relay/bluez/BluezLink.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <map>

namespace relay {

namespace {

constexpr const char* kBluez = "org.bluez";
constexpr const char* kAdapterInterface = "org.bluez.Adapter1";
// Bound for every call to BlueZ, so that a stuck service cannot hold the device thread forever.
constexpr uint64_t kCallTimeoutUs = 10 * 1000 * 1000;

// Reads a string variant into out; skips variants of other types. Positive when read.
int ReadStringVariant(sd_bus_message* m, std::string& out) {
    char type = 0;
    const char* contents = nullptr;
    int r = sd_bus_message_peek_type(m, &type, &contents);
    if (r < 0) return r;
    if (contents == nullptr || std::strcmp(contents, "s") != 0)
        return sd_bus_message_skip(m, "v") < 0 ? -EBADMSG : 0;
    const char* text = nullptr;
    if ((r = sd_bus_message_read(m, "v", "s", &text)) < 0) return r;
    // The text points into the message, so it is copied to outlive it.
    out = text;
    return 1;
}

// Reads the Name and Address of an a{sv} of adapter properties.
int ReadAdapterProperties(sd_bus_message* m, std::string& name, std::string& address) {
    int r = sd_bus_message_enter_container(m, 'a', "{sv}");
    if (r < 0) return r;
    // Entering a container gives 0 at the end of the array, which ends the loop; a negative value
    // is an error and is told apart after it.
    while ((r = sd_bus_message_enter_container(m, 'e', "sv")) > 0) {
        const char* key = nullptr;
        if ((r = sd_bus_message_read(m, "s", &key)) < 0) return r;
        if (std::strcmp(key, "Name") == 0) {
            r = ReadStringVariant(m, name);
        } else if (std::strcmp(key, "Address") == 0) {
            r = ReadStringVariant(m, address);
        } else {
            // An entry must be read to its end, or sd-bus refuses to leave it; values of no
            // interest are therefore skipped explicitly.
            r = sd_bus_message_skip(m, "v");
        }
        if (r < 0) return r;
        if ((r = sd_bus_message_exit_container(m)) < 0) return r;
    }
    if (r < 0) return r;
    return sd_bus_message_exit_container(m);
}

struct RawAdapter {
    std::string name;
    std::string address;
};

// Collects every object with the adapter interface from a GetManagedObjects reply, by path.
int ReadAdapters(sd_bus_message* m, std::map<std::string, RawAdapter>& adapters) {
    int r = sd_bus_message_enter_container(m, 'a', "{oa{sa{sv}}}");
    if (r < 0) return r;
    while ((r = sd_bus_message_enter_container(m, 'e', "oa{sa{sv}}")) > 0) {
        const char* path = nullptr;
        if ((r = sd_bus_message_read(m, "o", &path)) < 0) return r;
        if ((r = sd_bus_message_enter_container(m, 'a', "{sa{sv}}")) < 0) return r;
        while ((r = sd_bus_message_enter_container(m, 'e', "sa{sv}")) > 0) {
            const char* interface = nullptr;
            if ((r = sd_bus_message_read(m, "s", &interface)) < 0) return r;
            if (std::strcmp(interface, kAdapterInterface) == 0) {
                // Creates the entry even when no Name or Address follows, so such an adapter is
                // reported as kNoInfo and not as missing.
                RawAdapter& adapter = adapters[path];
                r = ReadAdapterProperties(m, adapter.name, adapter.address);
            } else {
                r = sd_bus_message_skip(m, "a{sv}");
            }
            if (r < 0) return r;
            if ((r = sd_bus_message_exit_container(m)) < 0) return r;
        }
        if (r < 0) return r;
        if ((r = sd_bus_message_exit_container(m)) < 0) return r;
        if ((r = sd_bus_message_exit_container(m)) < 0) return r;
    }
    if (r < 0) return r;
    return sd_bus_message_exit_container(m);
}

}  // namespace

// Unregisters while the bus is still open; the members then go in reverse order, the slots before
// bus_.
BluezLink::~BluezLink() { UnregisterProfile(); }

int BluezLink::Open(std::string& error) {
    // Needs the old connection, so it runs before the resets; the slots were made on that bus and
    // go before it.
    UnregisterProfile();
    nameSlot_.reset();
    objectSlot_.reset();
    bus_.reset();
    sd_bus* bus = nullptr;
    const int r = sd_bus_open_system(&bus);
    if (r < 0) {
        error = std::string("cannot connect to the system bus: ") + std::strerror(-r);
        return r;
    }
    bus_.reset(bus);
    sd_bus_set_method_call_timeout(bus, kCallTimeoutUs);
    return 0;
}

AdapterLookup BluezLink::FindFirstAdapter(AdapterInfo& adapter, std::string& error) {
    SdBusError busError;
    sd_bus_message* reply = nullptr;
    int r = sd_bus_call_method(bus_.get(), kBluez, "/", "org.freedesktop.DBus.ObjectManager",
                               "GetManagedObjects", busError.Get(), &reply, "");
    SdBusMessagePtr owned(reply);
    if (r < 0) {
        error = "BlueZ is not reachable: " + busError.Text(r);
        return AdapterLookup::kNoBluez;
    }
    std::map<std::string, RawAdapter> adapters;
    if ((r = ReadAdapters(reply, adapters)) < 0) {
        error = std::string("unreadable list of BlueZ objects: ") + std::strerror(-r);
        return AdapterLookup::kNotFound;
    }
    if (adapters.empty()) {
        error = "BlueZ has no adapter";
        return AdapterLookup::kNotFound;
    }
    // The map is sorted by path as text: hci0 comes before hci1, but hci10 before hci2. Later
    // adapters are not tried when this one is unreadable.
    const auto& [path, raw] = *adapters.begin();
    adapter.path = path;
    const std::optional<BtAddress> address = ParseBtAddress(raw.address);
    if (raw.name.empty() || !address) {
        error = "adapter " + path + " has no readable Name and Address";
        return AdapterLookup::kNoInfo;
    }
    adapter.name = raw.name;
    adapter.address = *address;
    return AdapterLookup::kFound;
}

int BluezLink::ExportProfile(Handlers handlers) {
    // Set before the object is exported, because the callbacks read it. Both registrations below
    // pass this as userdata, so the object must stay at its address while the slots live.
    handlers_ = std::move(handlers);
    sd_bus_slot* slot = nullptr;
    int r =
        sd_bus_add_object_vtable(bus_.get(), &slot, kProfilePath, "org.bluez.Profile1", kProfileVtable, this);
    if (r < 0) return r;
    objectSlot_.reset(slot);
    r = sd_bus_add_match(bus_.get(), &slot,
                         "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
                         "member='NameOwnerChanged',arg0='org.bluez'",
                         OnNameOwnerChanged, this);
    if (r < 0) return r;
    nameSlot_.reset(slot);
    return 0;
}

// The 2 in the call counts the dictionary entries; each is a key, a type and a value, so adding an
// option means raising the count.
int BluezLink::RegisterProfile(const std::string& uuid, const std::string& name, std::string& error) {
    SdBusError busError;
    sd_bus_message* reply = nullptr;
    // BlueZ refuses an empty options dictionary; Name and Role are the ones that matter here.
    const int r = sd_bus_call_method(bus_.get(), kBluez, "/org/bluez", "org.bluez.ProfileManager1",
                                     "RegisterProfile", busError.Get(), &reply, "osa{sv}", kProfilePath,
                                     uuid.c_str(), 2, "Name", "s", name.c_str(), "Role", "s", "server");
    SdBusMessagePtr owned(reply);
    if (r < 0) {
        error = busError.Text(r);
        return r;
    }
    registered_ = true;
    return 0;
}

void BluezLink::UnregisterProfile() {
    if (!registered_ || !bus_) return;
    // Cleared before the call and whatever its result, so a repeated UnregisterProfile() does
    // nothing.
    registered_ = false;
    // Best effort: leaving the bus unregisters the profile as well.
    sd_bus_call_method(bus_.get(), kBluez, "/org/bluez", "org.bluez.ProfileManager1", "UnregisterProfile",
                       nullptr, nullptr, "o", kProfilePath);
}

int BluezLink::PollSetup(pollfd& p) { return BusPollSetup(bus_.get(), p); }

int BluezLink::Process() {
    // sd-bus may hold several messages already read from the socket, for which the descriptor
    // alone would not wake a poll, so it is called until it reports 0 (nothing left) or an error.
    for (;;) {
        const int r = sd_bus_process(bus_.get(), nullptr);
        if (r <= 0) return r;
    }
}

const sd_bus_vtable BluezLink::kProfileVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("NewConnection", "oha{sv}", "", BluezLink::OnNewConnection, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("RequestDisconnection", "o", "", BluezLink::OnRequestDisconnection,
                  SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Release", "", "", BluezLink::OnRelease, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

int BluezLink::OnNewConnection(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* self = static_cast<BluezLink*>(userdata);
    const char* device = nullptr;
    int fd = -1;
    // Only the path and the descriptor are read; the a{sv} of the signature is left unread.
    const int r = sd_bus_message_read(m, "oh", &device, &fd);
    if (r < 0) return r;
    // The message owns its descriptor; the connection needs a copy of its own.
    UniqueFd copy(::fcntl(fd, F_DUPFD_CLOEXEC, 3));
    // errno is saved at once, before another call can change it; the handler still runs with an
    // invalid descriptor, so that it learns the reason.
    const int copyError = copy.Valid() ? 0 : errno;
    if (!self->handlers_.newConnection ||
        !self->handlers_.newConnection(device, std::move(copy), copyError)) {
        return sd_bus_reply_method_errorf(m, "org.bluez.Error.Rejected", "connection refused by BtBridge");
    }
    return sd_bus_reply_method_return(m, "");
}

int BluezLink::OnRequestDisconnection(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* self = static_cast<BluezLink*>(userdata);
    const char* device = nullptr;
    const int r = sd_bus_message_read(m, "o", &device);
    if (r < 0) return r;
    if (self->handlers_.requestDisconnection) self->handlers_.requestDisconnection(device);
    return sd_bus_reply_method_return(m, "");
}

int BluezLink::OnRelease(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* self = static_cast<BluezLink*>(userdata);
    // Cleared before the handler runs, so an UnregisterProfile() made from it does not call BlueZ
    // about a profile already dropped.
    self->registered_ = false;
    if (self->handlers_.profileGone) self->handlers_.profileGone("released by BlueZ");
    return sd_bus_reply_method_return(m, "");
}

int BluezLink::OnNameOwnerChanged(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* self = static_cast<BluezLink*>(userdata);
    const char* name = nullptr;
    const char* oldOwner = nullptr;
    const char* newOwner = nullptr;
    if (sd_bus_message_read(m, "sss", &name, &oldOwner, &newOwner) < 0) return 0;
    // An empty new owner means that the name was given up. A restart of BlueZ later brings a
    // signal with a new owner, which is ignored here; the registered_ test keeps the loss from
    // being reported again after a release.
    if (newOwner != nullptr && *newOwner == '\0' && self->registered_) {
        self->registered_ = false;
        if (self->handlers_.profileGone) self->handlers_.profileGone("BlueZ left the system bus");
    }
    return 0;
}

}  // namespace relay
