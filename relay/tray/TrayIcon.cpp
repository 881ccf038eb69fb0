/*
 * Shows the tray icon by exporting two D-Bus objects on the user's session bus: the item with its
 * pictures and tooltip, and the menu with its two commands. Add connects, exports both and
 * registers with the tray host; after that the caller polls with PollSetup and calls Process,
 * which runs the static callbacks below. Those callbacks get the TrayIcon as userdata and answer
 * from icon_, tip_, debugShown_ and revision_, which the setters change before they signal the
 * host. Clicks and host changes go out through handlers_, on the thread that called Process.
 */
#include "relay/tray/TrayIcon.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "relay/tray/IconPictures.h"

namespace relay {

namespace {

constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kMenuInterface = "com.canonical.dbusmenu";
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr int kRootId = 0;
// The order here is the order of the entries in the menu; the root is left out because it is their
// parent.
constexpr int kMenuIds[] = {kCommandDebug, kCommandExit};

// An empty list of names is a request for all properties, not for none.
bool Wanted(const std::vector<std::string>& names, const char* name) {
    return names.empty() || std::find(names.begin(), names.end(), name) != names.end();
}

// A new menu entry has to be added here as well as in kMenuIds and in the default id list of
// OnGetGroupProperties.
bool IsMenuId(int id) { return id == kRootId || id == kCommandDebug || id == kCommandExit; }

// sd-bus hands over an allocated array of allocated strings, so each string is freed once copied
// and the array last. The list may be null when the message holds no strings, which the loop
// accepts.
int ReadStrings(sd_bus_message* m, std::vector<std::string>& out) {
    char** list = nullptr;
    const int r = sd_bus_message_read_strv(m, &list);
    if (r < 0) return r;
    for (char** p = list; p != nullptr && *p != nullptr; ++p) {
        out.emplace_back(*p);
        free(*p);
    }
    free(list);
    return 0;
}

// Writes one (width, height, bytes) struct for each size in kIconSizes, so the host can pick the
// nearest; a 16 pixel picture carries 16 * 16 * 4 = 1024 bytes. An error leaves containers open,
// so the caller must give up the message when the result is negative.
int AppendPixmaps(sd_bus_message* reply, int icon) {
    int r = sd_bus_message_open_container(reply, 'a', "(iiay)");
    for (int size : kIconSizes) {
        if (r < 0) break;
        const IconPicture picture = MakeIconPicture(icon, size);
        if ((r = sd_bus_message_open_container(reply, 'r', "iiay")) < 0) break;
        if ((r = sd_bus_message_append(reply, "ii", picture.width, picture.height)) < 0) break;
        if ((r = sd_bus_message_append_array(reply, 'y', picture.argb.data(), picture.argb.size())) < 0)
            break;
        r = sd_bus_message_close_container(reply);
    }
    return r < 0 ? r : sd_bus_message_close_container(reply);
}

}  // namespace

// All properties share one getter, which must append exactly the type declared here or the reply
// fails. The offset 0 makes sd-bus pass the userdata pointer unchanged. Property flags are 0, so
// changes are announced by the New... signals rather than by the standard property-change signal.
const sd_bus_vtable TrayIcon::kItemVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("Category", "s", TrayIcon::GetItemProperty, 0, 0),
    SD_BUS_PROPERTY("Id", "s", TrayIcon::GetItemProperty, 0, 0),
    SD_BUS_PROPERTY("Title", "s", TrayIcon::GetItemProperty, 0, 0),
    SD_BUS_PROPERTY("Status", "s", TrayIcon::GetItemProperty, 0, 0),
    SD_BUS_PROPERTY("WindowId", "i", TrayIcon::GetItemProperty, 0, 0),
    SD_BUS_PROPERTY("IconName", "s", TrayIcon::GetItemProperty, 0, 0),
    SD_BUS_PROPERTY("IconPixmap", "a(iiay)", TrayIcon::GetItemProperty, 0, 0),
    SD_BUS_PROPERTY("OverlayIconName", "s", TrayIcon::GetItemProperty, 0, 0),
    SD_BUS_PROPERTY("OverlayIconPixmap", "a(iiay)", TrayIcon::GetItemProperty, 0, 0),
    SD_BUS_PROPERTY("AttentionIconName", "s", TrayIcon::GetItemProperty, 0, 0),
    SD_BUS_PROPERTY("AttentionIconPixmap", "a(iiay)", TrayIcon::GetItemProperty, 0, 0),
    SD_BUS_PROPERTY("AttentionMovieName", "s", TrayIcon::GetItemProperty, 0, 0),
    SD_BUS_PROPERTY("ToolTip", "(sa(iiay)ss)", TrayIcon::GetItemProperty, 0, 0),
    SD_BUS_PROPERTY("ItemIsMenu", "b", TrayIcon::GetItemProperty, 0, 0),
    SD_BUS_PROPERTY("Menu", "o", TrayIcon::GetItemProperty, 0, 0),
    SD_BUS_METHOD("ContextMenu", "ii", "", TrayIcon::OnItemMethod, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Activate", "ii", "", TrayIcon::OnItemMethod, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("SecondaryActivate", "ii", "", TrayIcon::OnItemMethod, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Scroll", "is", "", TrayIcon::OnItemMethod, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_SIGNAL("NewTitle", "", 0),
    SD_BUS_SIGNAL("NewIcon", "", 0),
    SD_BUS_SIGNAL("NewAttentionIcon", "", 0),
    SD_BUS_SIGNAL("NewOverlayIcon", "", 0),
    SD_BUS_SIGNAL("NewToolTip", "", 0),
    SD_BUS_SIGNAL("NewStatus", "s", 0),
    SD_BUS_VTABLE_END,
};

// Argument and result signatures must match what the handlers read and append. GetLayout's result,
// for example, is a revision followed by one item: its id, its properties and its children as
// variants.
const sd_bus_vtable TrayIcon::kMenuVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("Version", "u", TrayIcon::GetMenuProperty, 0, 0),
    SD_BUS_PROPERTY("TextDirection", "s", TrayIcon::GetMenuProperty, 0, 0),
    SD_BUS_PROPERTY("Status", "s", TrayIcon::GetMenuProperty, 0, 0),
    SD_BUS_PROPERTY("IconThemePath", "as", TrayIcon::GetMenuProperty, 0, 0),
    SD_BUS_METHOD("GetLayout", "iias", "u(ia{sv}av)", TrayIcon::OnGetLayout, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetGroupProperties", "aias", "a(ia{sv})", TrayIcon::OnGetGroupProperties,
                  SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetProperty", "is", "v", TrayIcon::OnGetProperty, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Event", "isvu", "", TrayIcon::OnEvent, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("EventGroup", "a(isvu)", "ai", TrayIcon::OnEventGroup, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("AboutToShow", "i", "b", TrayIcon::OnAboutToShow, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("AboutToShowGroup", "ai", "aiai", TrayIcon::OnAboutToShowGroup, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_SIGNAL("ItemsPropertiesUpdated", "a(ia{sv})a(ias)", 0),
    SD_BUS_SIGNAL("LayoutUpdated", "ui", 0),
    SD_BUS_SIGNAL("ItemActivationRequested", "iu", 0),
    SD_BUS_VTABLE_END,
};

// A false result has two meanings for the state left behind. If connecting or exporting fails, no
// bus is held. If just the registration fails, the connection and the watcher match stay, so the
// icon can still appear when a tray host starts later and the caller keeps polling.
bool TrayIcon::Add(const std::string& tip, int icon, bool debugShown, Handlers handlers,
                   std::string& reason) {
    tip_ = tip;
    icon_ = icon;
    debugShown_ = debugShown;
    handlers_ = std::move(handlers);
    sd_bus* bus = nullptr;
    int r = sd_bus_open_user(&bus);
    if (r < 0) {
        reason = std::string("no session bus: ") + std::strerror(-r);
        return false;
    }
    bus_.reset(bus);
    // The process id keeps names of parallel instances apart: process 1234 asks for
    // org.kde.StatusNotifierItem-1234-1.
    busName_ = "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-1";
    sd_bus_slot* slot = nullptr;
    // Both objects are exported before the name is requested, so whoever sees the name can already
    // read them. Each slot is stored as soon as its step succeeds, which lets Remove undo a
    // partial setup.
    if ((r = sd_bus_add_object_vtable(bus, &slot, kItemPath, kItemInterface, kItemVtable, this)) >= 0) {
        itemSlot_.reset(slot);
        r = sd_bus_add_object_vtable(bus, &slot, kMenuPath, kMenuInterface, kMenuVtable, this);
    }
    if (r >= 0) {
        menuSlot_.reset(slot);
        // The match is in place before Register runs, so a host that starts just after a failed
        // registration is still noticed.
        r = sd_bus_add_match(bus, &slot,
                             "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
                             "member='NameOwnerChanged',arg0='org.kde.StatusNotifierWatcher'",
                             OnWatcherOwnerChanged, this);
    }
    if (r >= 0) {
        watcherSlot_.reset(slot);
        r = sd_bus_request_name(bus, busName_.c_str(), 0);
    }
    if (r < 0) {
        reason = std::string("cannot export the tray icon on the session bus: ") + std::strerror(-r);
        Remove();
        return false;
    }
    return Register(reason) >= 0;
}

// Blocks until the watcher answers or the call times out, so it is for use outside bus callbacks.
// The reason is written on failure alone.
int TrayIcon::Register(std::string& reason) {
    SdBusError error;
    const int r =
        sd_bus_call_method(bus_.get(), kWatcherName, "/StatusNotifierWatcher", kWatcherName,
                           "RegisterStatusNotifierItem", error.Get(), nullptr, "s", busName_.c_str());
    if (r < 0) reason = "no tray host (" + error.Text(r) + ")";
    return r;
}

// The signal has no payload: the host reads IconPixmap again in answer, and the getter draws from
// icon_. That is why icon_ is stored first, and it is stored even without a bus.
void TrayIcon::SetIcon(int icon) {
    icon_ = icon;
    if (bus_) sd_bus_emit_signal(bus_.get(), kItemPath, kItemInterface, "NewIcon", "");
}

void TrayIcon::SetDebugShown(bool shown) {
    debugShown_ = shown;
    if (!bus_) return;
    // Raised before anything is sent, so the number in LayoutUpdated equals the one a following
    // GetLayout returns. A host can compare the two to see whether its copy of the menu is stale.
    ++revision_;
    const std::string label = DebugLabel();
    sd_bus_message* m = nullptr;
    if (sd_bus_message_new_signal(bus_.get(), &m, kMenuPath, kMenuInterface, "ItemsPropertiesUpdated") >= 0) {
        SdBusMessagePtr owned(m);
        // One changed item with one property, the new label; the second array, for removed
        // properties, must be present even though it is empty.
        if (sd_bus_message_append(m, "a(ia{sv})", 1, kCommandDebug, 1, "label", "s", label.c_str()) >= 0 &&
            sd_bus_message_append(m, "a(ias)", 0) >= 0)
            sd_bus_send(bus_.get(), m, nullptr);
    }
    sd_bus_emit_signal(bus_.get(), kMenuPath, kMenuInterface, "LayoutUpdated", "ui", revision_, kRootId);
}

// Does nothing when no bus is held, so a second call is harmless. The slots go first, which ends
// callbacks into this object before the name is given up and the connection is flushed and closed.
void TrayIcon::Remove() {
    if (!bus_) return;
    watcherSlot_.reset();
    menuSlot_.reset();
    itemSlot_.reset();
    if (!busName_.empty()) sd_bus_release_name(bus_.get(), busName_.c_str());
    bus_.reset();
}

int TrayIcon::PollSetup(pollfd& p) {
    if (!bus_) {
        // poll() ignores a negative descriptor, so the caller can keep this entry in its array
        // without a special case, and -1 adds no time limit.
        p = {-1, 0, 0};
        return -1;
    }
    return BusPollSetup(bus_.get(), p);
}

// Returns 0 once nothing is left to do, or a negative error after dropping the connection. From
// then on PollSetup gives the ignored entry and the setters just store their values.
int TrayIcon::Process() {
    if (!bus_) return 0;
    for (;;) {
        // One call handles at most one message. Stopping earlier could strand messages that sd-bus
        // has already read from the socket, for which poll() would not wake again.
        const int r = sd_bus_process(bus_.get(), nullptr);
        if (r < 0) bus_.reset();
        if (r <= 0) return r;
    }
}

std::string TrayIcon::DebugLabel() const { return debugShown_ ? "Hide debug" : "Show debug"; }

// The last return serves the four string properties without a branch of their own. A new property
// of another type needs its own branch, since an "s" reply would not fit its declared signature.
int TrayIcon::GetItemProperty(sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply,
                              void* userdata, sd_bus_error*) {
    const auto* self = static_cast<const TrayIcon*>(userdata);
    const std::string_view name = property;
    if (name == "Category") return sd_bus_message_append(reply, "s", "Hardware");
    if (name == "Id") return sd_bus_message_append(reply, "s", "BtBridge");
    if (name == "Title") return sd_bus_message_append(reply, "s", "BtBridge");
    if (name == "Status") return sd_bus_message_append(reply, "s", "Active");
    if (name == "WindowId") return sd_bus_message_append(reply, "i", 0);
    if (name == "IconPixmap") return AppendPixmaps(reply, self->icon_);
    if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap")
        return sd_bus_message_append(reply, "a(iiay)", 0);
    // Written as icon name, zero pictures, title and text: the tip goes in as the title and the
    // text stays empty.
    if (name == "ToolTip") return sd_bus_message_append(reply, "(sa(iiay)ss)", "", 0, self->tip_.c_str(), "");
    if (name == "ItemIsMenu") return sd_bus_message_append(reply, "b", 0);
    if (name == "Menu") return sd_bus_message_append(reply, "o", kMenuPath);
    return sd_bus_message_append(reply, "s", "");  // the icon and movie names: pictures are given instead
}

// The fallthrough answers IconThemePath, the one property left, with an empty string array.
int TrayIcon::GetMenuProperty(sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply,
                              void*, sd_bus_error*) {
    const std::string_view name = property;
    if (name == "Version") return sd_bus_message_append(reply, "u", 3u);
    if (name == "TextDirection") return sd_bus_message_append(reply, "s", "ltr");
    if (name == "Status") return sd_bus_message_append(reply, "s", "normal");
    return sd_bus_message_append(reply, "as", 0);
}

// Serves all four item methods without reading their arguments. The empty reply is still needed,
// or the host's call would end in an error.
int TrayIcon::OnItemMethod(sd_bus_message* m, void*, sd_bus_error*) {
    // The host shows the exported menu itself; clicks on the icon do nothing else.
    return sd_bus_reply_method_return(m, "");
}

// Appends a complete a{sv} array, which is empty when none of the wanted names applies. The root
// has just children-display, which tells the host that it opens a submenu; the commands have a
// label and two flags. Unknown names are passed over.
int TrayIcon::AppendItemProperties(sd_bus_message* m, int id, const std::vector<std::string>& names) const {
    int r = sd_bus_message_open_container(m, 'a', "{sv}");
    if (r < 0) return r;
    if (id == kRootId) {
        if (Wanted(names, "children-display"))
            r = sd_bus_message_append(m, "{sv}", "children-display", "s", "submenu");
    } else {
        // Any id other than the root and kCommandDebug gets the label "Exit", so callers check
        // with IsMenuId first.
        const std::string label = id == kCommandDebug ? DebugLabel() : "Exit";
        if (r >= 0 && Wanted(names, "label"))
            r = sd_bus_message_append(m, "{sv}", "label", "s", label.c_str());
        if (r >= 0 && Wanted(names, "enabled")) r = sd_bus_message_append(m, "{sv}", "enabled", "b", 1);
        if (r >= 0 && Wanted(names, "visible")) r = sd_bus_message_append(m, "{sv}", "visible", "b", 1);
    }
    return r < 0 ? r : sd_bus_message_close_container(m);
}

// Appends an item and, for the root, its children, each wrapped in a variant as the "av" signature
// demands. Depth limits the levels below: 0 gives the item alone with an empty child array, 1
// gives the root with both commands, and a negative depth has no limit and is passed down
// unchanged.
int TrayIcon::AppendItem(sd_bus_message* m, int id, int depth, const std::vector<std::string>& names) const {
    int r = sd_bus_message_open_container(m, 'r', "ia{sv}av");
    if (r >= 0) r = sd_bus_message_append(m, "i", id);
    if (r >= 0) r = AppendItemProperties(m, id, names);
    if (r >= 0) r = sd_bus_message_open_container(m, 'a', "v");
    if (id == kRootId && depth != 0) {
        for (int child : kMenuIds) {
            if (r >= 0) r = sd_bus_message_open_container(m, 'v', "(ia{sv}av)");
            if (r >= 0) r = AppendItem(m, child, depth > 0 ? depth - 1 : depth, names);
            if (r >= 0) r = sd_bus_message_close_container(m);
        }
    }
    if (r >= 0) r = sd_bus_message_close_container(m);
    return r < 0 ? r : sd_bus_message_close_container(m);
}

int TrayIcon::OnGetLayout(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    const auto* self = static_cast<const TrayIcon*>(userdata);
    int parent = 0, depth = 0;
    int r = sd_bus_message_read(m, "ii", &parent, &depth);
    std::vector<std::string> names;
    if (r >= 0) r = ReadStrings(m, names);
    if (r < 0) return r;
    // Checked before a reply is built; the negative result of sd_bus_error_setf makes sd-bus send
    // the error to the caller.
    if (!IsMenuId(parent))
        return sd_bus_error_setf(error, SD_BUS_ERROR_INVALID_ARGS, "no menu item %d", parent);
    sd_bus_message* reply = nullptr;
    if ((r = sd_bus_message_new_method_return(m, &reply)) < 0) return r;
    SdBusMessagePtr owned(reply);
    if ((r = sd_bus_message_append(reply, "u", self->revision_)) < 0) return r;
    if ((r = self->AppendItem(reply, parent, depth, names)) < 0) return r;
    // With a null bus, sd_bus_send uses the connection the message was created on.
    return sd_bus_send(nullptr, reply, nullptr);
}

int TrayIcon::OnGetGroupProperties(sd_bus_message* m, void* userdata, sd_bus_error*) {
    const auto* self = static_cast<const TrayIcon*>(userdata);
    const void* data = nullptr;
    size_t size = 0;
    int r = sd_bus_message_read_array(m, 'i', &data, &size);
    if (r < 0) return r;
    // The size is in bytes, so 8 bytes make two ids. They are copied out before the message is
    // read further.
    std::vector<int> ids(static_cast<const int*>(data), static_cast<const int*>(data) + size / sizeof(int));
    if (ids.empty()) ids = {kRootId, kCommandDebug, kCommandExit};
    std::vector<std::string> names;
    if ((r = ReadStrings(m, names)) < 0) return r;
    sd_bus_message* reply = nullptr;
    if ((r = sd_bus_message_new_method_return(m, &reply)) < 0) return r;
    SdBusMessagePtr owned(reply);
    r = sd_bus_message_open_container(reply, 'a', "(ia{sv})");
    for (int id : ids) {
        // Unknown ids are left out of the answer instead of failing the whole request, unlike in
        // OnGetLayout and OnGetProperty.
        if (r < 0 || !IsMenuId(id)) continue;
        if ((r = sd_bus_message_open_container(reply, 'r', "ia{sv}")) < 0) break;
        if ((r = sd_bus_message_append(reply, "i", id)) < 0) break;
        if ((r = self->AppendItemProperties(reply, id, names)) < 0) break;
        r = sd_bus_message_close_container(reply);
    }
    if (r >= 0) r = sd_bus_message_close_container(reply);
    return r < 0 ? r : sd_bus_send(nullptr, reply, nullptr);
}

// A single property comes back as a variant. A known item with a name it doesn't have gets the
// same error as an unknown item, so a host never receives an empty value by mistake.
int TrayIcon::OnGetProperty(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    const auto* self = static_cast<const TrayIcon*>(userdata);
    int id = 0;
    const char* name = nullptr;
    const int r = sd_bus_message_read(m, "is", &id, &name);
    if (r < 0) return r;
    if (id == kCommandDebug || id == kCommandExit) {
        const std::string label = id == kCommandDebug ? self->DebugLabel() : "Exit";
        if (std::strcmp(name, "label") == 0) return sd_bus_reply_method_return(m, "v", "s", label.c_str());
        if (std::strcmp(name, "enabled") == 0 || std::strcmp(name, "visible") == 0)
            return sd_bus_reply_method_return(m, "v", "b", 1);
    } else if (id == kRootId && std::strcmp(name, "children-display") == 0) {
        return sd_bus_reply_method_return(m, "v", "s", "submenu");
    }
    return sd_bus_error_setf(error, SD_BUS_ERROR_INVALID_ARGS, "no property %s on menu item %d", name, id);
}

// Both event handlers end up here, and the id comes from the host. The root and unknown ids are
// dropped, and so are clicks when no command handler was given.
void TrayIcon::Clicked(int id) {
    if ((id == kCommandExit || id == kCommandDebug) && handlers_.command) handlers_.command(id);
}

int TrayIcon::OnEvent(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* self = static_cast<TrayIcon*>(userdata);
    int id = 0;
    const char* event = nullptr;
    int r = sd_bus_message_read(m, "is", &id, &event);
    if (r < 0) return r;
    // Other event kinds, such as a menu being opened, are acknowledged and ignored. The event's
    // data and timestamp aren't read. The command runs before the reply goes out.
    if (std::strcmp(event, "clicked") == 0) self->Clicked(id);
    return sd_bus_reply_method_return(m, "");
}

// Handles several events in one call and reports the ids it doesn't know. With a click on
// kCommandDebug and one on id 99, the reply lists 99, and then Clicked runs for kCommandDebug.
int TrayIcon::OnEventGroup(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* self = static_cast<TrayIcon*>(userdata);
    std::vector<int> clicked;
    std::vector<int> unknown;
    int r = sd_bus_message_enter_container(m, 'a', "(isvu)");
    if (r < 0) return r;
    // A positive result means another struct was entered, 0 the end of the array, and a negative
    // one a malformed message.
    while ((r = sd_bus_message_enter_container(m, 'r', "isvu")) > 0) {
        int id = 0;
        const char* event = nullptr;
        if ((r = sd_bus_message_read(m, "is", &id, &event)) < 0) return r;
        if (!IsMenuId(id))
            unknown.push_back(id);
        else if (std::strcmp(event, "clicked") == 0)
            clicked.push_back(id);
        // The data and timestamp must be skipped, because a container can't be left while it has
        // unread members.
        if ((r = sd_bus_message_skip(m, "vu")) < 0) return r;
        if ((r = sd_bus_message_exit_container(m)) < 0) return r;
    }
    if (r < 0) return r;
    sd_bus_message* reply = nullptr;
    if ((r = sd_bus_message_new_method_return(m, &reply)) < 0) return r;
    SdBusMessagePtr owned(reply);
    if ((r = sd_bus_message_append_array(reply, 'i', unknown.data(), unknown.size() * sizeof(int))) < 0)
        return r;
    if ((r = sd_bus_send(nullptr, reply, nullptr)) < 0) return r;
    // Clicks wait until the reply is sent, so a slow command doesn't hold up the host, and a
    // message that fails to parse halfway runs none of them.
    for (int id : clicked) self->Clicked(id);
    // A positive result tells sd-bus that the call has been handled.
    return 1;
}

// False means the host needn't fetch the layout again before showing the menu; SetDebugShown has
// announced label changes already.
int TrayIcon::OnAboutToShow(sd_bus_message* m, void*, sd_bus_error*) {
    return sd_bus_reply_method_return(m, "b", 0);
}

int TrayIcon::OnAboutToShowGroup(sd_bus_message* m, void*, sd_bus_error*) {
    // Two empty arrays: no item needs an update, and no id is reported as unknown.
    return sd_bus_reply_method_return(m, "aiai", 0, 0);
}

int TrayIcon::OnWatcherOwnerChanged(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* self = static_cast<TrayIcon*>(userdata);
    const char* name = nullptr;
    const char* oldOwner = nullptr;
    const char* newOwner = nullptr;
    if (sd_bus_message_read(m, "sss", &name, &oldOwner, &newOwner) < 0 || !self->handlers_.note) return 0;
    // An empty new owner means the watcher's name was given up. The connection stays open, so a
    // later owner leads to the registration below.
    if (newOwner == nullptr || *newOwner == '\0') {
        self->handlers_.note("the tray host has gone; running without a tray icon");
        return 0;
    }
    // A sync call from inside a handler would block the bus; register asynchronously.
    sd_bus_call_method_async(
        self->bus_.get(), nullptr, kWatcherName, "/StatusNotifierWatcher", kWatcherName,
        "RegisterStatusNotifierItem",
        [](sd_bus_message* reply, void* data, sd_bus_error*) -> int {
            // Runs from a later sd_bus_process call, when the answer or an error such as a timeout
            // arrives; either way only the note differs.
            auto* tray = static_cast<TrayIcon*>(data);
            if (tray->handlers_.note)
                tray->handlers_.note(sd_bus_message_is_method_error(reply, nullptr)
                                         ? "a tray host appeared but refused the tray icon"
                                         : "a tray host appeared; the tray icon is shown");
            return 0;
        },
        self, "s", self->busName_.c_str());
    return 0;
}

}  // namespace relay
