#!/usr/bin/python3
"""A stand-in for bluetoothd on a private system bus, for the relay's tests.

It offers one adapter through org.freedesktop.DBus.ObjectManager, accepts profile registrations on
org.bluez.ProfileManager1 (checking the options as BlueZ does), and simulates pens: ConnectPen on the
control interface makes a socketpair, hands one end to the registered profile's NewConnection and gives the
other end (the pen) to the caller. Like bluetoothd it keeps its own copy of the descriptor it handed over
and watches it, so a link ends only when the profile shuts its descriptor down.
"""
import argparse
import json
import os
import socket
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

CONTROL_IFACE = "org.talvo.test.FakeBluez"
ADAPTER_PATH = "/org/bluez/hci0"


class State:
    def __init__(self, args):
        self.args = args
        self.profiles = {}        # object path -> {sender, uuid, options}
        self.links = {}           # link id -> {address, result, ended}
        self.copies = {}          # link id -> our copy of the handed-over socket
        self.next_link = 1


class ObjectManager(dbus.service.Object):
    def __init__(self, bus, state):
        super().__init__(bus, "/")
        self.state = state

    @dbus.service.method("org.freedesktop.DBus.ObjectManager", out_signature="a{oa{sa{sv}}}")
    def GetManagedObjects(self):
        objects = dbus.Dictionary({}, signature="oa{sa{sv}}")
        if self.state.args.adapter:
            props = dbus.Dictionary({"Powered": dbus.Boolean(True)}, signature="sv")
            if not self.state.args.no_info:
                props["Name"] = dbus.String("fakehci")
                props["Address"] = dbus.String("00:1A:7D:DA:71:13")
            objects[dbus.ObjectPath(ADAPTER_PATH)] = dbus.Dictionary(
                {"org.bluez.Adapter1": props, "org.freedesktop.DBus.Properties": dbus.Dictionary({}, signature="sv")},
                signature="sa{sv}")
        objects[dbus.ObjectPath("/org/bluez")] = dbus.Dictionary(
            {"org.bluez.ProfileManager1": dbus.Dictionary({}, signature="sv")}, signature="sa{sv}")
        return objects


class BluezError(dbus.DBusException):
    def __init__(self, name, text):
        super().__init__(text, name=name)


class ProfileManager(dbus.service.Object):
    def __init__(self, bus, state):
        super().__init__(bus, "/org/bluez")
        self.state = state

    @dbus.service.method("org.bluez.ProfileManager1", in_signature="osa{sv}", sender_keyword="sender")
    def RegisterProfile(self, path, uuid, options, sender=None):
        if self.state.args.refuse:
            raise BluezError("org.bluez.Error.NotPermitted", "registration refused by the test")
        if len(options) == 0:
            raise BluezError("org.bluez.Error.InvalidArguments", "empty options")
        if "Name" in options and not isinstance(options["Name"], dbus.String):
            raise BluezError("org.bluez.Error.InvalidArguments", "Name is not a string")
        if str(path) in self.state.profiles:
            raise BluezError("org.bluez.Error.AlreadyExists", "already registered")
        self.state.profiles[str(path)] = {
            "sender": str(sender), "uuid": str(uuid),
            "options": {str(k): str(v) if isinstance(v, dbus.String) else int(v) if isinstance(v, (dbus.Int32, dbus.UInt16, dbus.Boolean)) else repr(v) for k, v in options.items()},
        }

    @dbus.service.method("org.bluez.ProfileManager1", in_signature="o")
    def UnregisterProfile(self, path):
        if self.state.profiles.pop(str(path), None) is None:
            raise BluezError("org.bluez.Error.DoesNotExist", "no such profile")


class Control(dbus.service.Object):
    def __init__(self, bus, state):
        super().__init__(bus, "/org/talvo/test")
        self.bus = bus
        self.state = state

    def _profile(self):
        for path, profile in self.state.profiles.items():
            return path, profile
        raise BluezError("org.talvo.test.Error.NoProfile", "no profile registered")

    @dbus.service.method(CONTROL_IFACE, in_signature="s", out_signature="uh")
    def ConnectPen(self, address):
        path, profile = self._profile()
        ours, pen = socket.socketpair(socket.AF_UNIX, socket.SOCK_STREAM)
        link = self.state.next_link
        self.state.next_link += 1
        self.state.links[link] = {"address": str(address), "result": "pending", "ended": False}
        self.state.copies[link] = ours
        device = ADAPTER_PATH + "/dev_" + str(address).replace(":", "_")
        proxy = self.bus.get_object(profile["sender"], path)

        def accepted():
            self.state.links[link]["result"] = "accepted"

        def refused(error):
            self.state.links[link]["result"] = "refused:" + error.get_dbus_name()
            self._end(link)   # bluetoothd drops a link the profile refused

        proxy.NewConnection(dbus.ObjectPath(device), dbus.types.UnixFd(ours.fileno()),
                            dbus.Dictionary({}, signature="sv"), dbus_interface="org.bluez.Profile1",
                            reply_handler=accepted, error_handler=refused, timeout=30)
        GLib.io_add_watch(ours.fileno(), GLib.IO_HUP | GLib.IO_ERR | GLib.IO_NVAL, lambda *_: self._end(link) and False)
        pen_fd = dbus.types.UnixFd(pen.fileno())
        pen.close()
        return dbus.UInt32(link), pen_fd

    def _end(self, link):
        info = self.state.links.get(link)
        if info is not None and not info["ended"]:
            info["ended"] = True
            copy = self.state.copies.pop(link, None)
            if copy is not None:
                copy.close()
        return False

    @dbus.service.method(CONTROL_IFACE, out_signature="s")
    def Status(self):
        return json.dumps({"profiles": self.state.profiles,
                           "links": {str(k): v for k, v in self.state.links.items()}})

    @dbus.service.method(CONTROL_IFACE, in_signature="s")
    def RequestDisconnection(self, address):
        path, profile = self._profile()
        device = ADAPTER_PATH + "/dev_" + str(address).replace(":", "_")
        proxy = self.bus.get_object(profile["sender"], path)
        proxy.RequestDisconnection(dbus.ObjectPath(device), dbus_interface="org.bluez.Profile1",
                                   reply_handler=lambda: None, error_handler=lambda e: None)

    @dbus.service.method(CONTROL_IFACE)
    def ReleaseProfile(self):
        path, profile = self._profile()
        del self.state.profiles[path]
        proxy = self.bus.get_object(profile["sender"], path)
        proxy.Release(dbus_interface="org.bluez.Profile1", reply_handler=lambda: None, error_handler=lambda e: None)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--address", required=True)
    parser.add_argument("--no-adapter", dest="adapter", action="store_false")
    parser.add_argument("--no-info", action="store_true")
    parser.add_argument("--refuse", action="store_true")
    args = parser.parse_args()
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.bus.BusConnection(args.address)
    state = State(args)
    keep = [ObjectManager(bus, state), ProfileManager(bus, state), Control(bus, state)]
    bus.request_name("org.bluez")
    print("ready", flush=True)
    GLib.MainLoop().run()
    del keep


if __name__ == "__main__":
    sys.exit(main())
