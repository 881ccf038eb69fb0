#!/usr/bin/python3
"""BtBridge against real protocol peers: a stand-in BlueZ on a private system bus, a stand-in tray host
on a private session bus and a TCP server as the receiving application.

Run one case: relay_test.py <case>. BTBRIDGE names the program.
"""
import os
import pty
import select
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import tty

import harness
from harness import Env, Pipe, bound_port, pump, read_until_eof, stream, wait_for

EXIT, DEBUG = 18193, 18195
CASES = {}


def case(fn):
    CASES[fn.__name__] = fn
    return fn


def check(condition, message):
    if not condition:
        raise AssertionError(message)


def check_pipes(pipes):
    for i, p in enumerate(pipes):
        check(p.mismatch is None, "pipe %d: bytes differ at offset %s" % (i, p.mismatch))
        check(p.received == len(p.data), "pipe %d: %d of %d bytes arrived" % (i, p.received, len(p.data)))


def in_order(log, *lines):
    """The lines appear in the log in this order."""
    at = 0
    for line in lines:
        found = log.find(line, at)
        check(found >= 0, "%r missing (after offset %d) in log:\n%s" % (line, at, log))
        at = found + len(line)


def dock(env, address):
    """A pen connects through the relay: (link id, pen socket, the host's socket)."""
    link, pen = env.connect_pen(address)
    return link, pen, env.host.take()


def both_ways(pen, host, key, size):
    """Random streams of this size both ways at once arrive complete and in order."""
    pipes = [Pipe(pen, host, stream(key, size)), Pipe(host, pen, stream(key + 1, size))]
    pump(pipes, 60)
    check_pipes(pipes)


def end_relay(env, how="exit"):
    if how == "exit":
        env.click(EXIT)
    else:
        env.relay.send_signal(how)
    check(env.wait_exit(30) == 0, "exit code")


@case
def streams_both_ways():
    """Two pens at once: random streams both ways arrive complete and in order, each on its own TCP
    connection; icons follow the pens; a pen's link ends through the relay's shutdown of its descriptor."""
    with Env() as env:
        env.start_relay()
        env.wait_registered()
        env.wait_icon("ready")
        links, pens, hosts = [], [], []
        for n, address in enumerate(["00:11:22:33:44:01", "00:11:22:33:44:02"]):
            link, pen = env.connect_pen(address)
            links.append(link)
            pens.append(pen)
            hosts.append(env.host.take())
            env.wait_log("CBtManager::Run - %d pen(s) docked" % (n + 1))
        env.wait_icon("docked")
        size = 3 << 20
        pipes = []
        for i in range(2):
            pipes.append(Pipe(pens[i], hosts[i], stream(10 + i, size)))
            pipes.append(Pipe(hosts[i], pens[i], stream(20 + i, size)))
        pump(pipes, 60)
        check_pipes(pipes)
        in_order(env.log(), "CMsBtDevice: accepted new connection from: (00:11:22:33:44:01) \n",
                 "CMsBtConnection (00:11:22:33:44:01) starting.\n",
                 "CBtConnection::OnInitialized(): connecting to ip 127.0.0.1:%d\n" % env.host.port)
        in_order(env.log(), "CBtManager::Run - device arrival\n",
                 "CBtManager::Run - device arrival (00:11:22:33:44:01), thread=0x",
                 "CBtManager::Run - 1 pen(s) docked\n")

        # The first pen goes: its host connection ends after everything, the second pen stays docked.
        pens[0].close()
        check(read_until_eof(hosts[0], 10) == b"", "bytes after the pen went")
        env.wait_log("CMsBtConnection (00:11:22:33:44:01) bt socket closed: 0x")
        env.wait_log("CBtManager::Run - device removal (00:11:22:33:44:01), thread=0x")
        wait_for(lambda: env.link(links[0])["ended"], 10, "the first link to end")
        check(not env.link(links[1])["ended"], "the second link ended too")
        check(env.tray_snapshot()["icons"][-1] == "docked", "icon changed while a pen is still docked")
        more = [Pipe(pens[1], hosts[1], stream(30, 1 << 20)), Pipe(hosts[1], pens[1], stream(31, 1 << 20))]
        pump(more, 30)
        check_pipes(more)

        pens[1].close()
        env.wait_log("CBtManager::Run - device removal (00:11:22:33:44:02)")
        env.wait_icon("ready")
        wait_for(lambda: env.link(links[1])["ended"], 10, "the second link to end")
        end_relay(env)


@case
def defaults_and_tray():
    """Without options: the SPP service ZEZOZAZUVEVIRU, host 127.0.0.1:56111, tip ZEZOZAZUVEVIRU->56111,
    the menu, and Exit from the tray host's click."""
    with Env() as env:
        env.start_relay(args=[])
        profile = list(env.wait_registered().values())[0]
        check(profile["uuid"].lower() == "00001101-0000-1000-8000-00805f9b34fb", "uuid " + profile["uuid"])
        check(profile["options"].get("Name") == "ZEZOZAZUVEVIRU", "options %s" % profile["options"])
        check(profile["options"].get("Role") == "server", "options %s" % profile["options"])
        env.wait_log("ComSocketMainThread - started with arguments:\n   HostAddress - 127.0.0.1\n"
                     "   HostPort - 56111\n   ServiceName - ZEZOZAZUVEVIRU\n")
        env.wait_log("CMsBtDevice::InitHardware: fakehci (00:1a:7d:da:71:13) \n")
        env.wait_icon("ready")
        tip = env.item_property("ToolTip")
        check(str(tip[2]) == "ZEZOZAZUVEVIRU->56111", "tool tip %s" % (tip,))
        check(env.menu_labels() == [(DEBUG, "Show debug"), (EXIT, "Exit")], "menu %s" % env.menu_labels())
        end_relay(env)
        in_order(env.log(), "CBtManager::Run - exiting\n", "CBtManager::InitiateShutdown()\n",
                 "CMsBtDevice - aborting... 1\n", "CBtManager::InitiateShutdown() - 1 local device(s) stopped.\n",
                 "CBtManager::InitiateShutdown() - done.\n", "CBtManager::Run thread exit id=0x")
        check(env.console() == "", "console output while the console is hidden: " + env.console())


@case
def options():
    """Option pairs in any order, numbers read as decimals, long texts cut."""
    long_service = "S" * 150
    table = [
        (["-port", "6000", "-service", "MYPEN"], "MYPEN->6000", "127.0.0.1", 6000, "MYPEN"),
        (["-service", "PEN", "-port", "7000"], "PEN->7000", "127.0.0.1", 7000, "PEN"),
        (["-port", "12", "-host", "10.1.2.3"], "ZEZOZAZUVEVIRU->12", "10.1.2.3", 12, "ZEZOZAZUVEVIRU"),
        (["-port", "12", "-service", long_service], ("S" * 99 + "->12")[:63], "127.0.0.1", 12, "S" * 99),
        # A name is resolved once, at the start.
        (["-host", "localhost"], "ZEZOZAZUVEVIRU->56111", "127.0.0.1", 56111, "ZEZOZAZUVEVIRU"),
    ]
    with Env() as env:
        for args, tip, host, port, service in table:
            env.start_relay(args=args)
            profile = list(env.wait_registered().values())[0]
            check(profile["options"]["Name"] == service, "%s: service %s" % (args, profile["options"]["Name"]))
            env.wait_log("   HostAddress - %s\n   HostPort - %d\n   ServiceName - %s\n" % (host, port, service))
            env.wait_icon("ready")
            check(str(env.item_property("ToolTip")[2]) == tip, "%s: tip %s" % (args, env.item_property("ToolTip")[2]))
            end_relay(env, signal.SIGTERM)
            wait_for(lambda: not env.bluez_status()["profiles"], 10, "the profile to be unregistered")
            os.remove(env.debug_file)


@case
def debug_console():
    """The menu item shows and hides the log on standard output; its state is saved at exit and the next
    start opens the console when it was shown."""
    with Env() as env:
        env.start_relay()
        env.wait_registered()
        env.wait_log("CMsBtDevice::Run - thread start")
        check(env.console() == "", "console output while hidden")
        env.click(DEBUG)
        wait_for(lambda: env.menu_labels()[0] == (DEBUG, "Hide debug"), 10, "the label Hide debug")
        link, pen, host = dock(env, "00:11:22:33:44:05")
        env.wait_log("CBtManager::Run - 1 pen(s) docked")
        wait_for(lambda: "CBtManager::Run - 1 pen(s) docked" in env.console(), 10, "the log on the console")
        check("\033[" not in env.console(), "colours on a file")
        env.click(DEBUG)
        wait_for(lambda: env.menu_labels()[0] == (DEBUG, "Show debug"), 10, "the label Show debug")
        pen.close()
        env.wait_log("device removal")
        check("device removal" not in env.console(), "console output after Hide debug")
        env.click(DEBUG)
        wait_for(lambda: env.menu_labels()[0] == (DEBUG, "Hide debug"), 10, "the label Hide debug again")
        end_relay(env, signal.SIGTERM)
        check("CBtManager::Run thread exit" in env.console(), "the shut-down on the console")

        # debug = 1 was saved: the next start shows the console at once.
        env.start_relay()
        env.wait_log("CMsBtDevice::Run - thread start", count=2)
        wait_for(lambda: "ComSocketMainThread - started with arguments" in env.console(), 10, "console at start")
        env.wait_icon("ready")
        check(env.menu_labels()[0] == (DEBUG, "Hide debug"), "label at start %s" % env.menu_labels())
        env.click(DEBUG)
        wait_for(lambda: env.menu_labels()[0] == (DEBUG, "Show debug"), 10, "the label Show debug")
        end_relay(env)

        # debug = 0 was saved.
        env.start_relay()
        env.wait_log("CMsBtDevice::Run - thread start", count=3)
        env.wait_icon("ready")
        check(env.menu_labels()[0] == (DEBUG, "Show debug"), "label at start %s" % env.menu_labels())
        check(env.console() == "", "console output with debug = 0")
        end_relay(env)


# The exit code that tells CTest a case was skipped.
SKIPPED = 77


class Skip(Exception):
    pass


def open_terminal():
    """A pseudo-terminal (master, slave); the case is skipped where the machine has none."""
    try:
        return pty.openpty()
    except OSError as e:
        raise Skip("no pseudo-terminal: %s" % e)


def read_terminal(master, until, timeout=10):
    """What the program wrote to the terminal, up to the first appearance of `until`."""
    data = b""
    deadline = time.monotonic() + timeout
    while until not in data:
        if time.monotonic() > deadline:
            raise AssertionError("%r not on the terminal; got %r" % (until, data[-2000:]))
        ready, _, _ = select.select([master], [], [], 0.1)
        if ready:
            data += os.read(master, 65536)
    return data


def drain(fd):
    try:
        while os.read(fd, 65536):
            pass
    except OSError:
        pass


@case
def console_on_terminal():
    """On a terminal the shown console gets the title and coloured lines; NO_COLOR keeps the colours off."""
    for no_colour in (False, True):
        with Env() as env:
            master, slave = open_terminal()
            tty.setraw(slave)
            env.start_relay(stdout=slave, extra_env={"NO_COLOR": "1"} if no_colour else {})
            os.close(slave)
            env.wait_registered()
            env.click(DEBUG)
            title = "\033]0;ServiceName: ZEZOZAZUVEVIRU  Address: 127.0.0.1  Port: %d\007" % env.host.port
            read_terminal(master, title.encode())
            link, pen, host = dock(env, "00:11:22:33:44:18")
            shown = read_terminal(master, b"1 pen(s) docked")
            coloured = b"\033[92mCBtManager::Run - device arrival\n\033[39m" in shown
            check(coloured != no_colour, "colours %s with NO_COLOR=%s: %r" % (coloured, no_colour, shown[-400:]))
            check(no_colour == (b"\033[9" not in shown), "stray colours: %r" % shown[-400:])
            # Keep reading, so that the program never waits for the terminal.
            threading.Thread(target=lambda: drain(master), daemon=True).start()
            pen.close()
            env.wait_log("device removal")
            end_relay(env)


@case
def log_on_terminal():
    """Run from a terminal, the log is on standard error, coloured, with the debug console hidden; once the
    console is shown on the same terminal, every line still comes once."""
    with Env() as env:
        master, slave = open_terminal()
        tty.setraw(slave)
        env.start_relay(stdout=slave, stderr=slave)
        os.close(slave)
        env.wait_registered()
        shown = read_terminal(master, b"CMsBtDevice::Run - thread start\n")
        check(b"\033[93mCMsBtDevice::Run - thread start\n\033[39m" in shown, "log on stderr: %r" % shown[-400:])
        env.click(DEBUG)
        read_terminal(master, b"\033]0;ServiceName: ZEZOZAZUVEVIRU")
        link, pen, host = dock(env, "00:11:22:33:44:20")
        shown = read_terminal(master, b"1 pen(s) docked\n")
        check(shown.count(b"CBtManager::Run - device arrival\n") == 1, "lines twice: %r" % shown[-800:])
        threading.Thread(target=lambda: drain(master), daemon=True).start()
        pen.close()
        env.wait_log("device removal")
        end_relay(env)


@case
def host_not_listening():
    """Nobody listens at the host's port: the connect failure is logged and the pen's link ends at its first
    bytes; the service keeps accepting."""
    with Env(host=False) as env:
        holder, port = bound_port()
        env.start_relay(port=port)
        env.wait_registered()
        link, pen = env.connect_pen("00:11:22:33:44:06")
        env.wait_log("CMsBtConnection connect failed: 111\n")
        time.sleep(0.3)
        check(not env.link(link)["ended"], "link ended before the pen sent anything")
        pen.sendall(b"first bytes")
        check(read_until_eof(pen, 10) == b"", "bytes from nowhere")
        env.wait_log("CMsBtConnection failed to send data:")
        env.wait_log("device removal (00:11:22:33:44:06)")
        wait_for(lambda: env.link(link)["ended"], 10, "the link to end")
        link2, pen2 = env.connect_pen("00:11:22:33:44:07")
        env.wait_log("CMsBtConnection (00:11:22:33:44:07) starting.")
        pen2.close()
        env.wait_log("device removal (00:11:22:33:44:07)")
        end_relay(env, signal.SIGTERM)


@case
def host_closes():
    """The host sends and closes: everything it sent reaches the pen before the pen's link ends; the service
    keeps accepting."""
    with Env() as env:
        env.start_relay()
        env.wait_registered()
        link, pen, host = dock(env, "00:11:22:33:44:08")
        data = bytes(stream(40, 700000))
        host.sendall(data)
        host.close()
        check(read_until_eof(pen, 20) == data, "the pen did not get all the host sent")
        env.wait_log("CMsBtConnection (00:11:22:33:44:08) closing(2).\n")
        wait_for(lambda: env.link(link)["ended"], 10, "the link to end")
        env.wait_icon("ready")
        link2, pen2, host2 = dock(env, "00:11:22:33:44:09")
        both_ways(pen2, host2, 41, 1 << 20)
        pen2.close()
        env.wait_log("device removal (00:11:22:33:44:09)")
        end_relay(env)


def send_in_steps(sock, data):
    """Sends in writes of 1024 bytes, so that the relay's reads, of at most 1024, always take whole ones."""
    try:
        for at in range(0, len(data), 1024):
            sock.sendall(data[at:at + 1024])
    except OSError:
        pass   # the relay has ended the link


@case
def host_closes_while_pen_streams():
    """The host ends its sending side while the pen streams faster than the host reads: the relay ends,
    but every step it had taken from the pen reaches the host whole (steps are 1024 bytes here)."""
    with Env() as env:
        env.start_relay()
        env.wait_registered()
        for n in range(3):
            link, pen, host = dock(env, "00:11:22:33:45:3%d" % n)
            # A receive buffer of a few segments: the host takes the pen's bytes in uneven pieces, so the
            # relay's sends come back short.
            host.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 150000)
            data = bytes(stream(66 + n, 16 << 20))
            threading.Thread(target=send_in_steps, args=(pen, data), daemon=True).start()
            # Let the buffers on the way fill up, so that the relay holds a step the host has not taken.
            time.sleep(0.3)
            host.shutdown(socket.SHUT_WR)
            got = read_until_eof(host, 20)
            check(got == data[:len(got)], "round %d: the host's bytes differ from the pen's" % n)
            check(len(got) % 1024 == 0, "round %d: %d bytes arrived, a step was cut" % (n, len(got)))
            env.wait_log("CMsBtConnection (00:11:22:33:45:3%d) closing(2).\n" % n)
            wait_for(lambda: env.link(link)["ended"], 10, "the link to end")
            pen.close()
        end_relay(env)


@case
def pen_drops_mid_stream():
    """The pen sends, then drops while the host is still streaming to it: every byte the pen sent reaches
    the host, then the host's connection ends."""
    with Env() as env:
        env.start_relay()
        env.wait_registered()
        link, pen, host = dock(env, "00:11:22:33:44:10")
        sent = stream(50, 2 << 20)
        # The host floods the pen, which never reads; the pen sends its part and goes.
        flood = Pipe(host, pen, stream(51, 8 << 20))
        up = Pipe(pen, host, sent)
        pump([up, flood], 30)
        check_pipes([up])
        pen.close()
        rest = read_until_eof(host, 20)
        check(rest == b"", "%d bytes after the pen's stream" % len(rest))
        env.wait_log("CMsBtConnection (00:11:22:33:44:10) bt socket closed: 0x")
        wait_for(lambda: env.link(link)["ended"], 10, "the link to end")
        end_relay(env)


@case
def pen_drops_with_data_in_flight():
    """The pen sends its last bytes and closes at once while the relay is writing to it: those bytes still
    reach the host."""
    with Env() as env:
        env.start_relay()
        env.wait_registered()
        for n in range(5):
            link, pen = env.connect_pen("00:11:22:33:45:%02d" % n)
            host = env.host.take()
            host.setblocking(False)
            # Keep the relay busy writing towards the pen.
            try:
                while True:
                    host.send(bytes(65536))
            except BlockingIOError:
                pass
            last = bytes(stream(60 + n, 300000))
            pen.sendall(last)
            pen.close()
            got = read_until_eof(host, 20)
            check(got == last, "round %d: host got %d of %d bytes" % (n, len(got), len(last)))
            wait_for(lambda: env.link(link)["ended"], 10, "the link to end")
        end_relay(env)


@case
def host_reads_after_the_pen_went():
    """A slow host: it has sent to a pen that then goes, and reads the pen's last bytes only after the
    relay has ended that connection. The host's unread bytes must not turn the relay's close into a reset
    that throws away what the host has not yet received."""
    with Env() as env:
        env.start_relay()
        env.wait_registered()
        link, pen = env.connect_pen("00:11:22:33:45:20")
        host = env.host.take()
        # A tiny receive buffer keeps most of the pen's bytes in the relay's send queue.
        host.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        host.setblocking(False)
        try:
            while True:
                host.send(bytes(65536))
        except BlockingIOError:
            pass
        last = bytes(stream(65, 128 << 10))
        threading.Thread(target=lambda: (pen.sendall(last), pen.close()), daemon=True).start()
        try:
            wait_for(lambda: env.link(link)["ended"], 10, "the link to end")
        except AssertionError:
            pass   # the bytes did not fit into the buffers: reading lets the relay go on
        got = read_until_eof(host, 20)
        check(got == last, "host got %d of %d bytes" % (len(got), len(last)))
        env.wait_log("device removal (00:11:22:33:45:20)")
        end_relay(env)


# How long a connection may take, after one side has left, to hand the other side what it still owes
# it, plus the relay's own closing steps (1000 ms for the host to close, a 500 ms pause) and some slack.
END_BOUND = 10 + 1.5 + 3


def fill(source, data):
    """Sends from a non-blocking socket until every buffer on the way is full; returns what was sent."""
    source.setblocking(False)
    sent = 0
    while sent < len(data):
        try:
            sent += source.send(data[sent:sent + 65536])
        except BlockingIOError:
            # Full once the socket stays unwritable for a while.
            if not select.select([], [source], [], 0.5)[1]:
                break
    return bytes(data[:sent])


@case
def pen_leaves_while_host_stalls():
    """The host takes nothing and the pen leaves with a step towards the host in flight: the connection
    ends within its bound all the same (the host gets an unbroken prefix of the pen's bytes), the icon
    shows listening again, and Exit right after a pen left does not wait for the full 20000 ms."""
    with Env() as env:
        env.start_relay()
        env.wait_registered()
        for n, how in enumerate(("wait", "exit")):
            address = "00:11:22:33:45:4%d" % n
            link, pen = env.connect_pen(address)
            host = env.host.take()
            sent = fill(pen, stream(110 + n, 64 << 20))
            check(len(sent) < 64 << 20, "the host took everything")
            pen.close()
            left = time.monotonic()
            if how == "exit":
                env.click(EXIT)
                check(env.wait_exit(END_BOUND) == 0, "exit code")
            env.wait_log("device removal (%s)" % address, timeout=END_BOUND)
            check(time.monotonic() - left < END_BOUND, "the connection ended %.1f s after the pen left"
                  % (time.monotonic() - left))
            env.wait_log("CMsBtConnection (%s) gave up" % address)
            got = read_until_eof(host, 20)
            check(got == sent[:len(got)], "round %d: the host's bytes are not a prefix of the pen's" % n)
            if how == "wait":
                wait_for(lambda: env.link(link)["ended"], 10, "the link to end")
                env.wait_icon("ready")
        check("did not stop within" not in env.log(), "Exit waited for the full bound")


def tcp_queues(local_port, remote_port):
    """(bytes not yet acknowledged by the peer, bytes not yet read) of a TCP socket on 127.0.0.1."""
    with open("/proc/net/tcp") as f:
        for line in f.readlines()[1:]:
            fields = line.split()
            if int(fields[1].split(":")[1], 16) == local_port and int(fields[2].split(":")[1], 16) == remote_port:
                tx, rx = fields[4].split(":")
                return int(tx, 16), int(rx, 16)
    return None


@case
def host_leaves_while_pen_stalls():
    """The pen takes nothing and the host closes with a step towards the pen in flight: the connection
    ends within its bound, the pen gets an unbroken prefix of the host's bytes and its link ends."""
    with Env() as env:
        env.start_relay()
        env.wait_registered()
        link, pen = env.connect_pen("00:11:22:33:45:50")
        host = env.host.take()
        relay_port = host.getpeername()[1]
        # The host sends until the relay stops reading from it (its step to the pen waits), but no more
        # than the relay's receive buffer holds, so that the host's close reaches the relay.
        data = stream(120, 64 << 20)
        sent = 0
        still = 0
        while still < 50:
            sent += host.send(data[sent:sent + 4096])
            time.sleep(0.005)
            # Stalled once the unread bytes stay the same for half a second.
            still = 0
            unread = tcp_queues(relay_port, env.host.port)[1]
            while unread > 0 and still < 50 and tcp_queues(relay_port, env.host.port)[1] == unread:
                still += 1
                time.sleep(0.01)
        wait_for(lambda: tcp_queues(host.getsockname()[1], relay_port)[0] == 0, 10, "the host's bytes to arrive")
        host.close()
        left = time.monotonic()
        env.wait_log("device removal (00:11:22:33:45:50)", timeout=END_BOUND)
        check(time.monotonic() - left < END_BOUND, "the connection ended %.1f s after the host left"
              % (time.monotonic() - left))
        env.wait_log("CMsBtConnection (00:11:22:33:45:50) tcp socket hung up")
        got = read_until_eof(pen, 20)
        check(got == data[:len(got)], "the pen's bytes are not a prefix of the host's")
        wait_for(lambda: env.link(link)["ended"], 10, "the link to end")
        env.wait_icon("ready")
        end_relay(env)


def no_listener(bluez, bluez_args, lines):
    with Env(bluez=bluez, bluez_args=bluez_args) as env:
        env.start_relay()
        for line in lines:
            env.wait_log(line)
        env.wait_log("CBtManager::Run - stopping device \n")
        env.wait_icon("stopped")
        end_relay(env)


def run_plain(args, timeout=10, env_extra=None):
    """BtBridge run as a command, without buses: (exit code, standard output, standard error)."""
    with tempfile.TemporaryDirectory(prefix="relaycli-") as d:
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "XDG_RUNTIME_DIR": d,
               "DBUS_SYSTEM_BUS_ADDRESS": "unix:path=" + os.path.join(d, "no-system-bus"),
               "DBUS_SESSION_BUS_ADDRESS": "unix:path=" + os.path.join(d, "no-session-bus"),
               "TALVO_USER_HIVE": os.path.join(d, "user.reg"),
               "TALVO_DEBUG_OUTPUT": os.path.join(d, "debug.log")}
        env.update(env_extra or {})
        p = subprocess.run([os.environ["BTBRIDGE"], *args], env=env, capture_output=True, text=True,
                           timeout=timeout)
        return p.returncode, p.stdout, p.stderr


@case
def command_line():
    """--help and -h print the usage on standard output, --version the version, both exit 0 at once;
    an unknown option, a stray argument or an option without its value is an error that names it
    (exit 2, a hint on standard error), before anything starts."""
    for args in (["--help"], ["-h"], ["-port", "6000", "--help"]):
        code, out, err = run_plain(args)
        check(code == 0 and err == "", "%s: exit %d, stderr %r" % (args, code, err))
        check(out.startswith("Usage: BtBridge [-host ADDRESS] [-port PORT] [-service NAME]\n"), "usage: %r" % out)
        for option in ("-host", "-port", "-service", "--help", "--version"):
            check(option in out, "%s missing in the usage" % option)
    code, out, err = run_plain(["--version"])
    check(code == 0 and err == "" and out.startswith("BtBridge ") and out.count("\n") == 1,
          "version: exit %d, %r, %r" % (code, out, err))
    table = [
        (["-x", "5", "-port", "7000"], "BtBridge: unknown option '-x'\n"),
        (["--port", "7000"], "BtBridge: unknown option '--port' (did you mean '-port'?)\n"),
        (["-Port", "1", "-host", "10.0.0.1"], "BtBridge: unknown option '-Port' (did you mean '-port'?)\n"),
        (["-service", "PEN", "-port"], "BtBridge: option '-port' needs a value\n"),
        (["pens.example.org"], "BtBridge: unexpected argument 'pens.example.org'\n"),
        # Nothing could ever be relayed: refused before anything starts.
        (["-port", "abc"], "BtBridge: -port abc: a TCP port is a decimal number from 1 to 65535\n"),
        (["-port", "70000"], "BtBridge: -port 70000: a TCP port is a decimal number from 1 to 65535\n"),
    ]
    for args, first in table:
        code, out, err = run_plain(args)
        check(code == 2, "%s: exit %d" % (args, code))
        check(out == "", "%s: stdout %r" % (args, out))
        check(err == first + "Try 'BtBridge --help' for more information.\n", "%s: stderr %r" % (args, err))
    code, out, err = run_plain(["-host", "pens.invalid", "-port", "6000"])
    check(code == 2 and out == "", "unresolvable host: exit %d, stdout %r" % (code, out))
    check(err.startswith("BtBridge: -host pens.invalid: not a dotted IPv4 address, nor a name with one ("),
          "unresolvable host: stderr %r" % err)


@case
def bluez_absent():
    """No BlueZ on the system bus: the log says why, standard error says it plainly, and the program ends
    with exit code 1 instead of sitting in the tray doing nothing."""
    with Env(bluez=False) as env:
        err_path = os.path.join(env.dir, "stderr.log")
        with open(err_path, "w") as err:
            env.start_relay(stderr=err)
        check(env.wait_exit(20) == 1, "exit code")
        in_order(env.log(), "CMsBtDevice::InitHardware : Could not enumerate first radio\n",
                 "CMsBtDevice::InitHardware : BlueZ is not reachable")
        with open(err_path) as f:
            text = f.read()
        check(text.startswith("BtBridge: BlueZ is not reachable: org.freedesktop.DBus.Error.ServiceUnknown"),
              "stderr %r" % text)
        check("needs bluetoothd (BlueZ) on the system bus" in text, "stderr %r" % text)


@case
def no_system_bus():
    """No system bus at all: one clear line on standard error and exit code 1."""
    code, out, err = run_plain([], timeout=20)
    check(code == 1, "exit code %d" % code)
    check(err.startswith("BtBridge: cannot connect to the system bus: "), "stderr %r" % err)
    check("needs the D-Bus system bus" in err and "bluetoothd (BlueZ) on the system bus" not in err,
          "stderr %r" % err)


@case
def waits_for_bluez_as_a_service():
    """Started by systemd (NOTIFY_SOCKET), the relay reports ready, waits for BlueZ with a status line
    saying so, and starts listening once BlueZ comes; Exit reports stopping."""
    with Env(bluez=False) as env:
        path = os.path.join(env.dir, "notify")
        notify = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        notify.bind(path)
        notify.settimeout(20)
        env.start_relay(extra_env={"NOTIFY_SOCKET": path})

        def until(text):
            seen = []
            while True:
                message = notify.recv(4096).decode()
                seen.append(message)
                if text in message:
                    return seen
        check("READY=1" in until("READY=1")[-1], "ready")
        until("STATUS=Waiting for BlueZ on the system bus (BlueZ is not reachable: ")
        time.sleep(2.5)
        check(env.relay.poll() is None, "ended while waiting for BlueZ")
        env.bluez = env._part(harness.Helper("fake_bluez.py", env.system))
        env.wait_registered(timeout=20)
        until("STATUS=Listening for pens as ZEZOZAZUVEVIRU, relaying to 127.0.0.1:%d" % env.host.port)
        env.wait_log("CMsBtDevice::InitHardware : waiting for BlueZ: BlueZ is not reachable")
        env.wait_log("CMsBtDevice::InitHardware : BlueZ is there\n")
        env.wait_icon("ready")
        end_relay(env)
        until("STOPPING=1")


@case
def no_adapter():
    no_listener(True, ("--no-adapter",), ["CMsBtDevice::InitHardware : Could not enumerate first radio\n",
                                          "CMsBtDevice::InitHardware : BlueZ has no adapter\n"])


@case
def no_radio_info():
    no_listener(True, ("--no-info",), ["CMsBtDevice::InitHardware : Could not get radio info\n"])


@case
def registration_refused():
    no_listener(True, ("--refuse",), [
        "CMsBtDevice::StartService : WSASetService() call failed. WSAGetLastError=[",
        "CMsBtDevice::StartService : RegisterProfile: org.bluez.Error.NotPermitted: registration refused by the test\n"])


@case
def profile_released():
    """BlueZ releases the profile: listening ends (icon 110) but a docked pen goes on; when it has gone,
    the icon stays 110."""
    with Env() as env:
        env.start_relay()
        env.wait_registered()
        link, pen, host = dock(env, "00:11:22:33:44:11")
        env.wait_icon("docked")
        env.bluez_control().ReleaseProfile()
        env.wait_log("CMsBtDevice: the service is gone: released by BlueZ\n")
        env.wait_icon("stopped")
        both_ways(pen, host, 70, 1 << 20)
        pen.close()
        env.wait_log("device removal (00:11:22:33:44:11)")
        # The last pen has gone, but the listener has stopped: the icon stays "stopped".
        env.wait_log("CBtManager::Run - 0 pen(s) docked", count=2)
        time.sleep(1)
        icons = env.tray_snapshot()["icons"]
        check(set(icons[icons.index("stopped"):]) == {"stopped"}, "icons after the listener stopped: %s" % icons)
        end_relay(env)


@case
def bluez_disconnects_pen():
    """BlueZ asks to disconnect a pen: that pen's link ends after all it had sent reached the host; the
    other pen goes on."""
    with Env() as env:
        env.start_relay()
        env.wait_registered()
        link, pen, host = dock(env, "00:11:22:33:44:16")
        other_link, other, other_host = dock(env, "00:11:22:33:44:17")
        data = bytes(stream(75, 200000))
        pen.sendall(data)
        got = bytearray()
        host.settimeout(10)
        while len(got) < len(data):
            got += host.recv(65536)
        env.bluez_control().RequestDisconnection("00:11:22:33:44:16")
        env.wait_log("CMsBtDevice: BlueZ asks to disconnect (00:11:22:33:44:16): 1 link(s) shut down\n")
        check(read_until_eof(pen, 10) == b"", "bytes after the disconnection")
        check(read_until_eof(host, 10) == b"", "host bytes after the disconnection")
        check(bytes(got) == data, "the pen's bytes")
        wait_for(lambda: env.link(link)["ended"], 10, "the link to end")
        check(not env.link(other_link)["ended"], "the other pen's link ended")
        both_ways(other, other_host, 76, 1 << 18)
        other.close()
        env.wait_icon("ready")
        end_relay(env)


@case
def headless():
    """No session bus: the relay says so, relays all the same and ends on SIGINT, SIGTERM and SIGHUP."""
    for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        with Env(session=False) as env:
            env.start_relay()
            env.wait_log("ComSocketMainThread - running without a tray icon: no session bus")
            env.wait_registered()
            link, pen, host = dock(env, "00:11:22:33:44:12")
            both_ways(pen, host, 80, 1 << 19)
            pen.close()
            env.wait_log("device removal")
            end_relay(env, sig)
            env.wait_log("CBtManager::Run thread exit")


@case
def tray_host_arrives_later():
    """A session bus without a tray host: headless at first, the icon appears once a host starts."""
    with Env(tray=False) as env:
        env.start_relay()
        env.wait_log("ComSocketMainThread - running without a tray icon: no tray host")
        env.tray = env._part(harness.Helper("fake_tray_host.py", env.session))
        env.wait_log("ComSocketMainThread - a tray host appeared; the tray icon is shown")
        env.wait_icon("ready")
        end_relay(env)


@case
def exit_waits_for_pen():
    """Exit with a pen docked: the device stops at once, the program ends when the pen goes."""
    with Env() as env:
        env.start_relay()
        env.wait_registered()
        link, pen, host = dock(env, "00:11:22:33:44:13")
        env.wait_icon("docked")
        env.click(EXIT)
        env.wait_log("CBtManager::InitiateShutdown() - done.\n")
        time.sleep(0.5)
        check(env.relay.poll() is None, "ended with a pen docked")
        both_ways(pen, host, 90, 1 << 18)
        pen.close()
        check(env.wait_exit(10) == 0, "exit code")
        env.wait_log("CBtManager::Run thread exit")


@case
def exit_with_pen_staying():
    """Exit while a pen stays docked: the program ends after the 20000 ms bound."""
    with Env() as env:
        env.start_relay()
        env.wait_registered()
        link, pen, host = dock(env, "00:11:22:33:44:14")
        env.wait_icon("docked")
        started = time.monotonic()
        env.click(EXIT)
        check(env.wait_exit(30) == 0, "exit code")
        elapsed = time.monotonic() - started
        check(19 < elapsed < 25, "ended after %.1f s" % elapsed)
        env.wait_log("ComSocketMainThread - the manager did not stop within 20000 ms; ending anyway\n")


@case
def pen_limit():
    """63 pens at once; the 64th is refused with a log line and its link closed; once a pen goes, a new
    one is taken again."""
    limit = 63
    with Env() as env:
        env.start_relay()
        env.wait_registered()
        pens, hosts = [], []
        for n in range(limit):
            pens.append(env.connect_pen("00:11:22:33:46:%02x" % n))
            hosts.append(env.host.take())
        env.wait_log("CBtManager::Run - %d pen(s) docked" % limit)
        link, extra = env.connect_pen("00:11:22:33:47:00")
        env.wait_log("CMsBtDevice: refused connection from: (00:11:22:33:47:00), 63 pens are connected already\n")
        check(read_until_eof(extra, 10) == b"", "bytes on a refused link")
        wait_for(lambda: env.link(link)["result"] == "refused:org.bluez.Error.Rejected", 10, "the refusal")
        pens[0][1].close()
        env.wait_log("device removal (00:11:22:33:46:00)")
        link2, again, host = dock(env, "00:11:22:33:47:01")
        both_ways(again, host, 95, 1 << 16)
        for _, pen in pens:
            pen.close()
        again.close()
        env.wait_icon("ready", timeout=30)
        end_relay(env)


@case
def corrupt_hive():
    """A user hive that does not parse: a clear line, the console hidden, the program runs."""
    with Env() as env:
        with open(env.hive, "w") as f:
            f.write("\x00\x01 this is not a hive [[[\n")
        env.start_relay()
        env.wait_log("ComSocketMainThread - cannot open or create HKEY_CURRENT_USER\\Software\\Talvo\\BtLink")
        env.wait_registered()
        end_relay(env)
        with open(env.hive) as f:
            check(f.read() == "\x00\x01 this is not a hive [[[\n", "the corrupt hive was overwritten")


def load(pens=50, size=4 << 20):
    """Many pens at once, each streaming both ways; returns (seconds, bytes moved, cpu seconds)."""
    with Env() as env:
        env.start_relay()
        env.wait_registered()
        pairs = []
        for n in range(pens):
            _, pen = env.connect_pen("00:11:22:33:48:%02x" % n)
            pairs.append((pen, env.host.take()))
        env.wait_log("CBtManager::Run - %d pen(s) docked" % pens)
        cpu_before = cpu_seconds(env.relay.pid)
        pipes = []
        for n, (pen, host) in enumerate(pairs):
            pipes.append(Pipe(pen, host, stream(1000 + n, size)))
            pipes.append(Pipe(host, pen, stream(2000 + n, size)))
        seconds = pump(pipes, 120)
        cpu = cpu_seconds(env.relay.pid) - cpu_before
        check_pipes(pipes)
        for pen, _ in pairs:
            pen.close()
        env.wait_icon("ready", timeout=30)
        end_relay(env)
        return seconds, sum(len(p.data) for p in pipes), cpu


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


@case
def many_pens():
    load()


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "load":
        seconds, moved, cpu = load(int(sys.argv[2]), int(sys.argv[3]))
        print("pens=%s bytes=%d seconds=%.2f MB/s=%.1f cpu=%.2f s (%.0f%% of one core)" % (
            sys.argv[2], moved, seconds, moved / seconds / 1e6, cpu, 100 * cpu / seconds))
        return 0
    if len(sys.argv) != 2 or sys.argv[1] not in CASES:
        print("usage: relay_test.py <case> | load <pens> <bytes>\ncases: " + " ".join(CASES))
        return 2
    try:
        CASES[sys.argv[1]]()
    except Skip as e:
        print("skipped:", e)
        return SKIPPED
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
