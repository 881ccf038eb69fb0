"""Private buses, stand-in peers and the relay process for the relay's tests.

Everything runs in a fresh temporary directory: a system bus with the stand-in BlueZ, a session bus with
the stand-in tray host, a TCP server on 127.0.0.1 (port 0) playing the receiving application, and
BtBridge itself with its own user hive and debug-output file. Env.close() ends all of it.
"""
import json
import os
import select
import selectors
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

import ctypes

import dbus

HERE = os.path.dirname(os.path.abspath(__file__))
PYTHON = "/usr/bin/python3"

BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>{kind}</type>
  <listen>unix:path={socket}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow receive_sender="*"/>
  </policy>
  <limit name="max_incoming_unix_fds">1024</limit>
  <limit name="max_outgoing_unix_fds">1024</limit>
</busconfig>
"""


def _die_with_parent():
    """Children end with the test, even when it is killed."""
    ctypes.CDLL("libc.so.6", use_errno=True).prctl(1, signal.SIGKILL)   # PR_SET_PDEATHSIG


def first_line(process, timeout, what):
    """The first line a starting helper prints, waited for at most timeout seconds."""
    ready, _, _ = select.select([process.stdout], [], [], timeout)
    if not ready:
        process.kill()
        raise RuntimeError(what + " did not start within %s s" % timeout)
    return process.stdout.readline().strip()


def wait_for(predicate, timeout, what):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.02)
    raise AssertionError("timed out waiting for " + what)


class Bus:
    """A private dbus-daemon."""

    def __init__(self, directory, kind):
        config = os.path.join(directory, kind + ".conf")
        path = os.path.join(directory, kind + ".bus")
        with open(config, "w") as f:
            f.write(BUS_CONFIG.format(kind="custom-" + kind, socket=path))
        self.process = subprocess.Popen(["dbus-daemon", "--config-file=" + config, "--nofork", "--print-address=1"],
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                                        preexec_fn=_die_with_parent)
        self.address = first_line(self.process, 60, "dbus-daemon")
        if not self.address:
            raise RuntimeError("dbus-daemon did not start")
        self.connection = dbus.bus.BusConnection(self.address)

    def has_owner(self, name):
        return self.connection.name_has_owner(name)

    def close(self):
        self.process.terminate()
        self.process.wait(timeout=10)


class Helper:
    """A stand-in service process on a bus."""

    def __init__(self, script, bus, *args):
        self.process = subprocess.Popen([PYTHON, os.path.join(HERE, script), "--address", bus.address, *args],
                                        stdout=subprocess.PIPE, text=True, preexec_fn=_die_with_parent)
        if first_line(self.process, 60, script) != "ready":
            raise RuntimeError(script + " did not start")

    def close(self):
        self.process.terminate()
        self.process.wait(timeout=10)


class TcpHost:
    """The receiving application: accepts every connection on 127.0.0.1 and keeps it."""

    def __init__(self):
        self.server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.server.bind(("127.0.0.1", 0))
        self.server.listen(128)
        self.port = self.server.getsockname()[1]
        self.accepted = []
        self.lock = threading.Lock()
        self.thread = threading.Thread(target=self._accept, daemon=True)
        self.thread.start()

    def _accept(self):
        while True:
            try:
                conn, _ = self.server.accept()
            except OSError:
                return
            with self.lock:
                self.accepted.append(conn)

    def take(self, timeout=10):
        def one():
            with self.lock:
                return self.accepted.pop(0) if self.accepted else None
        return wait_for(one, timeout, "a TCP connection from the relay")

    def count(self):
        with self.lock:
            return len(self.accepted)

    def close(self):
        self.server.close()
        with self.lock:
            for c in self.accepted:
                c.close()


def bound_port():
    """A port that is bound but not listening, so connecting to it is refused; keep the socket while the
    port is in use."""
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.bind(("127.0.0.1", 0))
    return s, s.getsockname()[1]


class Env:
    def __init__(self, bluez=True, bluez_args=(), session=True, tray=True, host=True):
        self.dir = tempfile.mkdtemp(prefix="relaytest-")
        self.relay = None
        self.parts = []
        try:
            self.system = self._part(Bus(self.dir, "system"))
            self.bluez = self._part(Helper("fake_bluez.py", self.system, *bluez_args)) if bluez else None
            self.session = self._part(Bus(self.dir, "session")) if session else None
            self.tray = self._part(Helper("fake_tray_host.py", self.session)) if session and tray else None
            self.host = self._part(TcpHost()) if host else None
        except BaseException:
            self.close()
            raise
        self.hive = os.path.join(self.dir, "user.reg")
        self.debug_file = os.path.join(self.dir, "debug.log")
        self.stdout_file = os.path.join(self.dir, "stdout.log")

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def _part(self, part):
        self.parts.append(part)
        return part

    # --- the relay process -------------------------------------------------------------------------------
    def start_relay(self, args=None, port=None, stdout=None, extra_env=None, stderr=subprocess.STDOUT):
        if args is None:
            args = ["-port", str(port if port is not None else self.host.port)]
        env = dict(os.environ)
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        env["XDG_RUNTIME_DIR"] = self.dir   # no bus socket there: without a private session bus, none
        env["DBUS_SYSTEM_BUS_ADDRESS"] = self.system.address
        if self.session:
            env["DBUS_SESSION_BUS_ADDRESS"] = self.session.address
        env["TALVO_USER_HIVE"] = self.hive
        env["TALVO_DEBUG_OUTPUT"] = self.debug_file
        env.pop("NO_COLOR", None)
        for name in ("NOTIFY_SOCKET", "JOURNAL_STREAM"):   # as if started from a shell, unless a test says
            env.pop(name, None)
        env.update(extra_env or {})
        self.stdout = stdout if stdout is not None else open(self.stdout_file, "wb")
        self.relay = subprocess.Popen([os.environ["BTBRIDGE"], *args], env=env, stdout=self.stdout,
                                      stderr=stderr, preexec_fn=_die_with_parent)
        return self.relay

    def log(self):
        try:
            with open(self.debug_file, errors="replace") as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def console(self):
        with open(self.stdout_file, errors="replace") as f:
            return f.read()

    def wait_log(self, text, timeout=10, count=1):
        return wait_for(lambda: self.log().count(text) >= count, timeout, repr(text) + " in the log:\n" + self.log())

    def wait_exit(self, timeout):
        try:
            return self.relay.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError("BtBridge did not end within %s s; log:\n%s" % (timeout, self.log()))

    # --- the stand-ins ---------------------------------------------------------------------------------------
    def bluez_control(self):
        return dbus.Interface(self.system.connection.get_object("org.bluez", "/org/talvo/test"),
                              "org.talvo.test.FakeBluez")

    def bluez_status(self):
        return json.loads(str(self.bluez_control().Status()))

    def wait_registered(self, timeout=10):
        return wait_for(lambda: self.bluez_status()["profiles"], timeout, "the profile registration")

    def connect_pen(self, address):
        """A simulated pen: returns (link id, the pen's end of the connection)."""
        link, fd = self.bluez_control().ConnectPen(address)
        return int(link), socket.socket(fileno=fd.take())

    def link(self, link):
        return self.bluez_status()["links"][str(link)]

    def tray_control(self):
        return dbus.Interface(self.session.connection.get_object("org.kde.StatusNotifierWatcher", "/org/talvo/test"),
                              "org.talvo.test.TrayHost")

    def tray_snapshot(self):
        return json.loads(str(self.tray_control().Snapshot()))

    def wait_icon(self, name, timeout=10):
        return wait_for(lambda: (self.tray_snapshot()["icons"] or [None])[-1] == name, timeout,
                        "tray icon %s (seen: %s)" % (name, self.tray_snapshot()["icons"]))

    def item(self):
        service = wait_for(lambda: self.tray_snapshot()["items"], 10, "the tray item")[-1]["service"]
        return self.session.connection.get_object(service, "/StatusNotifierItem")

    def item_property(self, name):
        return self.item().Get("org.kde.StatusNotifierItem", name, dbus_interface="org.freedesktop.DBus.Properties")

    def menu_labels(self):
        menu = self.session.connection.get_object(self.item().bus_name, str(self.item_property("Menu")))
        _, layout = menu.GetLayout(0, -1, dbus.Array([], signature="s"), dbus_interface="com.canonical.dbusmenu")
        return [(int(child[0]), str(child[1]["label"])) for child in layout[2]]

    def click(self, item_id):
        self.tray_control().Click(item_id)

    def close(self):
        if self.relay and self.relay.poll() is None:
            self.relay.kill()
            self.relay.wait()
        for part in reversed(self.parts):
            try:
                part.close()
            except Exception:
                pass
        shutil.rmtree(self.dir, ignore_errors=True)


# --- streams -----------------------------------------------------------------------------------------------
_BLOCK = os.urandom(8 << 20)
_DOUBLE = _BLOCK + _BLOCK


def stream(key, size):
    """A random byte stream of this size, different for every key."""
    offset = (key * 7919 * 1031) % len(_BLOCK)
    if size <= len(_BLOCK):
        return memoryview(_DOUBLE)[offset:offset + size]
    # Longer streams repeat the block with a period of 8 MiB.
    repeats = size // len(_BLOCK) + 2
    return memoryview((_BLOCK * repeats)[offset:offset + size])


class Pipe:
    """One direction of a relayed connection: bytes to send on one socket, expected on another."""

    def __init__(self, source, sink, data, close_after=False):
        self.source, self.sink, self.data = source, sink, data
        self.sent = 0
        self.received = 0
        self.mismatch = None
        self.close_after = close_after
        self.eof = False


def pump(pipes, timeout, stop_when_received=True):
    """Sends and checks every pipe at once until all data arrived (or timeout). Returns elapsed seconds."""
    sel = selectors.DefaultSelector()
    socks = {}
    for p in pipes:
        for s in (p.source, p.sink):
            if s.fileno() not in socks:
                s.setblocking(False)
                socks[s.fileno()] = s
    start = time.monotonic()
    deadline = start + timeout
    while True:
        pending = [p for p in pipes if p.received < len(p.data) and not p.eof and p.mismatch is None]
        if not pending and stop_when_received:
            break
        events = {}
        for p in pipes:
            if p.sent < len(p.data):
                events[p.source.fileno()] = events.get(p.source.fileno(), 0) | selectors.EVENT_WRITE
            if not p.eof and p.mismatch is None:
                events[p.sink.fileno()] = events.get(p.sink.fileno(), 0) | selectors.EVENT_READ
        if not events:
            break
        for fd, ev in events.items():
            sel.register(fd, ev)
        ready = sel.select(timeout=max(0.0, deadline - time.monotonic()))
        for fd in events:
            sel.unregister(fd)
        if not ready:
            if time.monotonic() >= deadline:
                break
            continue
        readable = {key.fd for key, ev in ready if ev & selectors.EVENT_READ}
        writable = {key.fd for key, ev in ready if ev & selectors.EVENT_WRITE}
        for p in pipes:
            if p.sent < len(p.data) and p.source.fileno() in writable:
                try:
                    p.sent += p.source.send(p.data[p.sent:p.sent + 65536])
                except (BlockingIOError, InterruptedError):
                    pass
                except OSError:
                    p.sent = len(p.data)
                if p.sent == len(p.data) and p.close_after:
                    p.source.shutdown(socket.SHUT_WR)
            if p.sink.fileno() in readable and not p.eof:
                try:
                    chunk = p.sink.recv(262144)
                except (BlockingIOError, InterruptedError):
                    continue
                except OSError:
                    chunk = b""
                if not chunk:
                    p.eof = True
                    continue
                expected = p.data[p.received:p.received + len(chunk)]
                if bytes(expected) != chunk:
                    p.mismatch = p.received
                p.received += len(chunk)
    sel.close()
    return time.monotonic() - start


def read_until_eof(sock, timeout):
    """Everything the socket still delivers until its end; raises when the end does not come."""
    sock.setblocking(True)
    sock.settimeout(timeout)
    data = bytearray()
    while True:
        chunk = sock.recv(65536)
        if not chunk:
            return bytes(data)
        data += chunk
