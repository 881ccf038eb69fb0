#!/usr/bin/python3
"""A stand-in tray host on a private session bus, for the relay's tests.

It owns org.kde.StatusNotifierWatcher, takes the item's registration, reads the item's icon pictures
whenever the item announces NewIcon (and once at registration), and offers a control interface: Snapshot
gives what it has seen, Click sends the menu's "clicked" event for an item.
"""
import argparse
import json
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

WATCHER = "org.kde.StatusNotifierWatcher"
ITEM_IFACE = "org.kde.StatusNotifierItem"
CONTROL_IFACE = "org.talvo.test.TrayHost"


def classify(pixmaps):
    """Names the picture by the colour of its largest size: ready (blue), docked (green), stopped (grey)."""
    if not pixmaps:
        return "none"
    width, height, data = max(pixmaps, key=lambda p: p[0] * p[1])
    data = bytes(data)
    if len(data) != width * height * 4:
        return "malformed"
    x, y = width // 5, height // 2   # a point inside the disc, away from the pen nib and the bar
    a, r, g, b = data[(y * width + x) * 4:(y * width + x) * 4 + 4]
    if a < 128:
        return "transparent"
    if b > r + 60 and b > g:
        return "ready"
    if g > r + 60 and g > b:
        return "docked"
    if abs(r - g) < 20 and abs(g - b) < 20:
        return "stopped"
    return "unknown"


class Watcher(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, "/StatusNotifierWatcher")
        self.bus = bus
        self.items = []
        self.icons = []

    @dbus.service.method(WATCHER, in_signature="s", sender_keyword="sender")
    def RegisterStatusNotifierItem(self, service, sender=None):
        item = {"service": str(service), "sender": str(sender)}
        self.items.append(item)
        self.bus.add_signal_receiver(self.on_new_icon, signal_name="NewIcon", dbus_interface=ITEM_IFACE,
                                     bus_name=str(sender))
        GLib.idle_add(self.read_icon)
        self.StatusNotifierItemRegistered(str(service) + "/StatusNotifierItem")

    @dbus.service.signal(WATCHER, signature="s")
    def StatusNotifierItemRegistered(self, name):
        pass

    @dbus.service.method("org.freedesktop.DBus.Properties", in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        if name == "IsStatusNotifierHostRegistered":
            return dbus.Boolean(True)
        if name == "ProtocolVersion":
            return dbus.Int32(0)
        return dbus.Array([i["service"] for i in self.items], signature="s")

    def item(self):
        return self.bus.get_object(self.items[-1]["service"], "/StatusNotifierItem")

    def on_new_icon(self):
        self.read_icon()

    def read_icon(self):
        self.item().Get(ITEM_IFACE, "IconPixmap", dbus_interface="org.freedesktop.DBus.Properties",
                        reply_handler=lambda p: self.icons.append(classify(p)),
                        error_handler=lambda e: self.icons.append("error:" + e.get_dbus_name()))
        return False


class Control(dbus.service.Object):
    def __init__(self, bus, watcher):
        super().__init__(bus, "/org/talvo/test")
        self.watcher = watcher

    @dbus.service.method(CONTROL_IFACE, out_signature="s")
    def Snapshot(self):
        return json.dumps({"items": self.watcher.items, "icons": self.watcher.icons})

    @dbus.service.method(CONTROL_IFACE, in_signature="i")
    def Click(self, item_id):
        item = self.watcher.item()
        menu_path = item.Get(ITEM_IFACE, "Menu", dbus_interface="org.freedesktop.DBus.Properties")
        menu = self.watcher.bus.get_object(self.watcher.items[-1]["service"], menu_path)
        menu.Event(dbus.Int32(item_id), "clicked", dbus.Int32(0, variant_level=1), dbus.UInt32(0),
                   dbus_interface="com.canonical.dbusmenu", reply_handler=lambda: None, error_handler=lambda e: None)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--address", required=True)
    args = parser.parse_args()
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.bus.BusConnection(args.address)
    watcher = Watcher(bus)
    keep = [watcher, Control(bus, watcher)]
    bus.request_name(WATCHER)
    print("ready", flush=True)
    GLib.MainLoop().run()
    del keep


if __name__ == "__main__":
    sys.exit(main())
