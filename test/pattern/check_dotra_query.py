#!/usr/bin/env python3
"""Runs the dotra program with -@ against the shipped data and checks its output and exit status.

usage: check_dotra_query.py <dotra> <DOTRAHOME>
"""
import os
import subprocess
import sys

# (argument, standard output, exit status, text standard error must contain)
CASES = [
    ("12.0.0.0", "Page 12.0.0.0 is on x=100663296 y=0\n", 0, ""),
    ("0,0", "x=0 y=0 is on page 0.0.0.0\n", 0, ""),
    ("49.3.5.1", "Page 49.3.5.1 is on x=8396308 y=8391578\n", 0, ""),
    ("8396308,8391578", "x=8396308 y=8391578 is on page 49.3.5.1\n", 0, ""),
    ("8396307,8391578", "x=8396307 y=8391578 is on page 49.3.5.0\n", 0, ""),
    ("1.2.3", "", 0, ""),
    ("20.0.0.0", "", 23, "Segment 20 is undefined invalid no template exist\n"),
    ("0,402653184", "", 12, "Internal Error, segment: 2304 outside allowed range\n"),
    ("1.0.5992.0", "", 23, "Error: Illegal adress (too large, adress outside segment).\n"),
]


def main():
    dotra, home = sys.argv[1], sys.argv[2]
    env = dict(os.environ, DOTRAHOME=home)
    failures = 0
    for arg, out, status, err in CASES:
        run = subprocess.run([dotra, "-@", arg], capture_output=True, text=True, env=env)
        ok = run.stdout == out and run.returncode == status and (err in run.stderr if err else run.stderr == "")
        print(f"{'ok  ' if ok else 'FAIL'} -@ {arg}: status {run.returncode} out {run.stdout!r} err {run.stderr!r}")
        failures += 0 if ok else 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
