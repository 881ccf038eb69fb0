#!/usr/bin/env python3
"""Runs commands side by side, alternating them round by round, and reports for each the median and the
least of its wall time, its CPU time (user + system of the command and everything it waited for) and,
with --gs-log, its CPU time without the Ghostscript processes it started; and its peak RSS.

    alternate.py [--runs N] [--gs-log FILE] [--json] NAME=COMMAND [NAME=COMMAND ...]

The rss column is the peak of the command's own process (VmHWM, read every few milliseconds while it
runs), not of the programs it starts.

COMMAND is a shell-free command line split on blanks. With --gs-log, every run starts with an empty FILE
and the CPU seconds written to it (one "user system" line per Ghostscript run, as bench/gs-timed writes
them) are taken off the command's CPU time: the "engine" column.
"""
import json
import os
import shlex
import statistics
import subprocess
import sys
import threading
import time


def run_once(argv, gs_log):
    if gs_log:
        open(gs_log, "w").close()
    start = time.monotonic()
    with open(os.devnull, "wb") as null:
        proc = subprocess.Popen(argv, stdout=null, stderr=null)
        peak = [0]
        done = threading.Event()

        def watch():
            while not done.is_set():
                try:
                    with open(f"/proc/{proc.pid}/status") as f:
                        for line in f:
                            if line.startswith("VmHWM:"):
                                peak[0] = max(peak[0], int(line.split()[1]))
                except OSError:
                    pass
                done.wait(0.003)

        watcher = threading.Thread(target=watch)
        watcher.start()
        _, status, usage = os.wait4(proc.pid, 0)
        done.set()
        watcher.join()
    wall = time.monotonic() - start
    proc.returncode = os.waitstatus_to_exitcode(status)
    if proc.returncode != 0:
        sys.exit(f"alternate: {' '.join(argv)} failed with {proc.returncode}")
    cpu = usage.ru_utime + usage.ru_stime
    gs = 0.0
    if gs_log:
        with open(gs_log) as f:
            for line in f:
                parts = line.split()
                if len(parts) == 2:
                    gs += float(parts[0]) + float(parts[1])
    return {"wall": wall, "cpu": cpu, "engine": cpu - gs, "rss_kb": peak[0] or usage.ru_maxrss}


def main():
    args = sys.argv[1:]
    runs, gs_log, as_json = 9, None, False
    commands = []
    while args:
        a = args.pop(0)
        if a == "--runs":
            runs = int(args.pop(0))
        elif a == "--gs-log":
            gs_log = args.pop(0)
        elif a == "--json":
            as_json = True
        else:
            name, _, line = a.partition("=")
            commands.append((name, shlex.split(line)))
    results = {name: [] for name, _ in commands}
    for _ in range(runs):
        for name, argv in commands:
            results[name].append(run_once(argv, gs_log))
    summary = {}
    for name, samples in results.items():
        summary[name] = {
            key: {"median": statistics.median(s[key] for s in samples), "least": min(s[key] for s in samples)}
            for key in ("wall", "cpu", "engine", "rss_kb")
        }
    if as_json:
        json.dump(summary, sys.stdout)
        print()
        return
    for name, s in summary.items():
        line = f"{name:<24} wall {s['wall']['median']:8.4f} s (least {s['wall']['least']:8.4f})"
        line += f"  cpu {s['cpu']['median']:8.4f} s (least {s['cpu']['least']:8.4f})"
        if gs_log:
            line += f"  engine {s['engine']['median']:8.4f} s (least {s['engine']['least']:8.4f})"
        line += f"  rss {s['rss_kb']['median'] / 1024:6.1f} MB"
        print(line)


if __name__ == "__main__":
    main()
