"""Every test of the build carries a label (unit, ghostscript, program, relay, jvm, install): the fast
preset and the sanitizer run choose tests by label, so a test without one would be run by neither
rule that names it. Usage: check_labels.py CTEST BUILD_DIR"""
import json
import subprocess
import sys

KNOWN = {"unit", "ghostscript", "program", "relay", "jvm", "install"}

ctest, build = sys.argv[1], sys.argv[2]
listing = json.loads(subprocess.run([ctest, "--show-only=json-v1", "--test-dir", build], check=True,
                                    capture_output=True, text=True).stdout)
failures = []
for test in listing["tests"]:
    labels = set()
    for prop in test.get("properties", []):
        if prop["name"] == "LABELS":
            labels.update(prop["value"])
    if not labels:
        failures.append(f"{test['name']}: no label")
    elif not labels <= KNOWN:
        failures.append(f"{test['name']}: unknown label {sorted(labels - KNOWN)}")
for failure in failures:
    print(failure)
if failures:
    print(f"{len(failures)} tests without a known label (see docs/contributing.md, \"Tests\")")
    sys.exit(1)
print(f"{len(listing['tests'])} tests, each with a label")
