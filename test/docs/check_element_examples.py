#!/usr/bin/env python3
"""Runs every XML example of the element reference through the dotra program.

Each ```xml block of docs/elements.md must be a whole document that the engine accepts (exit code 0)
and whose output is a complete PostScript document. Usage: check_element_examples.py DOTRA SOURCE_DIR
"""
import os
import re
import subprocess
import sys
import tempfile


def main():
    dotra, source = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    with open(os.path.join(source, "docs", "elements.md"), encoding="utf-8") as f:
        text = f.read()
    blocks = re.findall(r"^```xml\n(.*?)^```", text, re.S | re.M)
    if not blocks:
        print("no examples found")
        return 1
    # The section each example belongs to, for the messages.
    failures = 0
    env = dict(os.environ, DOTRAHOME=source)
    with tempfile.TemporaryDirectory(prefix="dotra-elements-") as work:
        # Examples name the sample pictures as the source tree's examples/ folder.
        os.symlink(os.path.join(source, "examples"), os.path.join(work, "examples"))
        for number, block in enumerate(blocks, 1):
            before = text[: text.find(block)]
            headings = re.findall(r"^### `([^`]+)`", before, re.M)
            where = headings[-1] if headings else "introduction"
            xml = os.path.join(work, "example.xml")
            ps = os.path.join(work, "example.ps")
            with open(xml, "w", encoding="utf-8") as f:
                f.write('<?xml version="1.0"?>\n' + block)
            run = subprocess.run([dotra, "-i", xml, "-o", ps, "-q"], cwd=work, env=env,
                                 capture_output=True, text=True)
            with open(ps, "rb") as f:
                output = f.read()
            if run.returncode != 0 or not output.startswith(b"%!PS-Adobe-3.0\n") or b"%%EOF" not in output:
                failures += 1
                print(f"example {number} ({where}) failed with code {run.returncode}:\n{block}\n"
                      f"{run.stdout}{run.stderr}")
    print(f"{len(blocks)} examples, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
