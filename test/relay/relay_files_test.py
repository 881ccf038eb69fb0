#!/usr/bin/python3
"""BtBridge's files for users: the man page renders cleanly and names every option of the usage text, and
the relay's installation holds the program, the man page, the systemd user unit and the XDG autostart
entry, each where it belongs and pointing at the installed program.

Run: relay_files_test.py <case> <build dir>. BTBRIDGE names the program.
"""
import configparser
import os
import re
import shutil
import subprocess
import sys
import tempfile

CASES = {}


def case(fn):
    CASES[fn.__name__] = fn
    return fn


def check(condition, message):
    if not condition:
        raise AssertionError(message)


def cache(build, name, default=None):
    """A value of the build's CMake cache (GNUInstallDirs leaves its defaults empty there)."""
    with open(os.path.join(build, "CMakeCache.txt")) as f:
        for line in f:
            if line.startswith(name + ":"):
                return line.split("=", 1)[1].strip() or default
    if default is None:
        raise AssertionError(name + " not in the CMake cache")
    return default


def under(prefix, path):
    return path if os.path.isabs(path) else os.path.join(prefix, path)


def usage_options():
    usage = subprocess.run([os.environ["BTBRIDGE"], "--help"], capture_output=True, text=True, check=True).stdout
    return sorted(set(re.findall(r"(?<![\w-])(--?[a-z]+)", usage)))


@case
def man_page(build):
    """`man -l` renders the page without a warning; it names every option of --help, the exit codes and
    the files."""
    page = os.path.join(build, "relay", "BtBridge.1")
    env = dict(os.environ, LC_ALL="C.UTF-8", MANWIDTH="100", MAN_KEEP_FORMATTING="")
    shown = subprocess.run(["man", "--warnings", "-l", page], capture_output=True, text=True, env=env)
    check(shown.returncode == 0, "man failed: %s" % shown.stderr)
    check(shown.stderr == "", "warnings: %s" % shown.stderr)
    text = shown.stdout
    check("BtBridge - relay Bluetooth pens to TCP connections" in text, "NAME: %s" % text[:400])
    check("@" not in text, "a placeholder was not filled in")
    for option in usage_options():
        check(re.search(r"(?<![\w-])" + re.escape(option) + r"(?![\w-])", text), option + " missing")
    for heading in ("SYNOPSIS", "OPTIONS", "EXIT STATUS", "ENVIRONMENT", "FILES", "SEE ALSO"):
        check("\n" + heading + "\n" in text, heading + " missing")
    check("BtBridge.service" in text and "BtBridge.desktop" in text, "the unit and the autostart entry")


@case
def installed_files(build):
    """The relay component installs the program, the man page, a Type=notify user unit whose ExecStart is
    the installed program, a valid autostart entry and the package's copyright file."""
    prefix = cache(build, "CMAKE_INSTALL_PREFIX")
    root = tempfile.mkdtemp(prefix="relayinstall-")
    try:
        subprocess.run(["cmake", "--install", build, "--component", "relay"], check=True,
                       env=dict(os.environ, DESTDIR=root), stdout=subprocess.DEVNULL)
        installed = sorted(os.path.relpath(os.path.join(d, f), root) for d, _, fs in os.walk(root) for f in fs)
        program = os.path.join(under(prefix, cache(build, "CMAKE_INSTALL_BINDIR", "bin")), "BtBridge")
        unit = os.path.join(under(prefix, cache(build, "BTBRIDGE_USER_UNIT_DIR")), "BtBridge.service")
        autostart = os.path.join(under(prefix, cache(build, "BTBRIDGE_AUTOSTART_DIR")), "BtBridge.desktop")
        man = os.path.join(under(prefix, cache(build, "CMAKE_INSTALL_MANDIR", "share/man")), "man1", "BtBridge.1")
        # The package's copyright file (cmake/Packaging.cmake).
        copyright = os.path.join(under(prefix, cache(build, "CMAKE_INSTALL_DATAROOTDIR", "share")), "doc", "btbridge",
                                 "copyright")
        expected = sorted(p.lstrip("/") for p in (program, unit, autostart, man, copyright))
        check(installed == expected, "installed %s, expected %s" % (installed, expected))
        check(os.access(root + program, os.X_OK), "the program is not executable")

        parser = configparser.ConfigParser(interpolation=None, strict=True)
        parser.optionxform = str
        parser.read(root + unit)
        service = parser["Service"]
        check(service["Type"] == "notify", "Type=%s" % service["Type"])
        check(service["ExecStart"] == program, "ExecStart=%s" % service["ExecStart"])
        check(service.get("RestartPreventExitStatus") == "2", "a usage error would be restarted")
        check(parser["Unit"]["Documentation"] == "man:BtBridge(1)", "Documentation")
        check("WantedBy" in parser["Install"], "no [Install] target")
        if shutil.which("systemd-analyze"):
            # The unit's own syntax. The program and the man page are in the throwaway root, not where
            # the unit names them, so those two complaints are expected.
            runtime = tempfile.mkdtemp(prefix="relayrun-", dir=root)
            ok = subprocess.run(["systemd-analyze", "--user", "verify", root + unit], capture_output=True,
                                text=True, env=dict(os.environ, XDG_RUNTIME_DIR=runtime))
            problems = [line for line in (ok.stdout + ok.stderr).splitlines()
                        if "is not executable" not in line and "man BtBridge(1)" not in line]
            check(not problems, "systemd-analyze: %s" % problems)

        entry = configparser.ConfigParser(interpolation=None, strict=True)
        entry.optionxform = str
        entry.read(root + autostart)
        desktop = entry["Desktop Entry"]
        check(desktop["Type"] == "Application" and desktop["Exec"].split()[0] == "BtBridge", "autostart %s"
              % dict(desktop))
        if shutil.which("desktop-file-validate"):
            valid = subprocess.run(["desktop-file-validate", root + autostart], capture_output=True, text=True)
            check(valid.returncode == 0 and valid.stdout == "", "desktop-file-validate: %s" % valid.stdout)
    finally:
        shutil.rmtree(root, ignore_errors=True)


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in CASES:
        print("usage: relay_files_test.py <case> <build dir>\ncases: " + " ".join(CASES))
        return 2
    CASES[sys.argv[1]](sys.argv[2])
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
