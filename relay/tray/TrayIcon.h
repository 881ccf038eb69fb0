// The tray icon on the session bus: a StatusNotifierItem with our own icon pictures and a tip, and its
// menu as com.canonical.dbusmenu ("Show debug"/"Hide debug", "Exit"). Registered with the tray host's
// org.kde.StatusNotifierWatcher; registered again whenever a tray host appears. All calls belong to the
// main thread.
#pragma once

#include <poll.h>

#include <functional>
#include <string>

#include "relay/sys/SdBus.h"

namespace relay {

// Menu command identifiers, also the dbusmenu item identifiers.
inline constexpr int kCommandExit = 18193;
inline constexpr int kCommandDebug = 18195;

class TrayIcon {
  public:
    struct Handlers {
        // A menu item was clicked.
        std::function<void(int command)> command;
        // Progress worth a log line (tray host found, lost, registration failed).
        std::function<void(const std::string& text)> note;
    };

    TrayIcon() = default;
    TrayIcon(const TrayIcon&) = delete;
    TrayIcon& operator=(const TrayIcon&) = delete;
    ~TrayIcon() { Remove(); }

    // Connects to the session bus, exports the item and its menu and registers them. Returns false with
    // the reason when the icon cannot be shown (no session bus, no tray host); with a session bus but no
    // tray host the item stays exported and registers when a host appears.
    bool Add(const std::string& tip, int icon, bool debugShown, Handlers handlers, std::string& reason);
    void SetIcon(int icon);
    void SetDebugShown(bool shown);
    void Remove();

    bool Connected() const { return bus_ != nullptr; }
    int Icon() const { return icon_; }
    // Poll parameters; Process() handles what the bus has (negative errno when the bus failed).
    int PollSetup(pollfd& p);
    int Process();

    static constexpr const char* kItemPath = "/StatusNotifierItem";
    static constexpr const char* kMenuPath = "/MenuBar";

  private:
    static const sd_bus_vtable kItemVtable[];
    static const sd_bus_vtable kMenuVtable[];
    static int GetItemProperty(sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply,
                               void* userdata, sd_bus_error*);
    static int GetMenuProperty(sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply,
                               void* userdata, sd_bus_error*);
    static int OnItemMethod(sd_bus_message* m, void* userdata, sd_bus_error* error);
    static int OnGetLayout(sd_bus_message* m, void* userdata, sd_bus_error* error);
    static int OnGetGroupProperties(sd_bus_message* m, void* userdata, sd_bus_error* error);
    static int OnGetProperty(sd_bus_message* m, void* userdata, sd_bus_error* error);
    static int OnEvent(sd_bus_message* m, void* userdata, sd_bus_error* error);
    static int OnEventGroup(sd_bus_message* m, void* userdata, sd_bus_error* error);
    static int OnAboutToShow(sd_bus_message* m, void* userdata, sd_bus_error* error);
    static int OnAboutToShowGroup(sd_bus_message* m, void* userdata, sd_bus_error* error);
    static int OnWatcherOwnerChanged(sd_bus_message* m, void* userdata, sd_bus_error* error);

    int Register(std::string& reason);
    std::string DebugLabel() const;
    int AppendItem(sd_bus_message* m, int id, int depth, const std::vector<std::string>& names) const;
    int AppendItemProperties(sd_bus_message* m, int id, const std::vector<std::string>& names) const;
    void Clicked(int id);

    SdBusPtr bus_;
    SdBusSlotPtr itemSlot_;
    SdBusSlotPtr menuSlot_;
    SdBusSlotPtr watcherSlot_;
    Handlers handlers_;
    std::string busName_;
    std::string tip_;
    int icon_ = 0;
    bool debugShown_ = false;
    unsigned revision_ = 1;
};

}  // namespace relay
