#!/usr/bin/env python3
"""Renders every pidget graphic of the shipped template dictionary with Ghostscript.

Each graphic file is wrapped the way the engine defines it (a procedure under its identifier),
drawn with its box (xoffs, yoffs, width, height) placed at (100, 100), and measured with the bbox
device: the graphic must render without error, draw something, and stay inside its box.

usage: check_pidget_graphics.py <data dir> <gs>
"""
import os
import re
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

POINTS = {"pt": 1.0, "mm": 72 / 25.4, "in": 72.0, "cm": 720 / 25.4}
SLACK = 1.0  # points: line joins and anti-aliasing may touch the box edge


def length(text):
    m = re.fullmatch(r"\s*([-+0-9.]+)\s*([a-z]*)\s*", text or "0")
    return float(m.group(1)) * POINTS.get(m.group(2) or "mm")


def entries(data_dir):
    graphics_xml = os.path.join(data_dir, "templates", "graphics.xml")
    base = os.path.dirname(graphics_xml)
    for e in ET.parse(graphics_xml).getroot().iter("pidgetgraphics"):
        yield (e.get("name"), os.path.join(base, e.get("filename")), e.get("identifier"),
               length(e.get("xoffs")), length(e.get("yoffs")), length(e.get("width")), length(e.get("height")))


def main():
    data_dir, gs = sys.argv[1], sys.argv[2]
    failures = 0
    count = 0
    with tempfile.TemporaryDirectory() as tmp:
        for name, path, ident, xo, yo, w, h in entries(data_dir):
            count += 1
            with open(path, encoding="latin-1") as f:
                body = f.read()
            page = os.path.join(tmp, ident + ".ps")
            with open(page, "w", encoding="latin-1") as f:
                f.write("%!PS\n/" + ident + "\n{\n" + body + "\n} bind def\n")
                f.write(f"save 100 100 translate {-xo} {-yo} translate {ident} restore\nshowpage\n")
            run = subprocess.run([gs, "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=bbox", page],
                                 capture_output=True, text=True)
            box = re.search(r"%%HiResBoundingBox: ([-0-9.]+) ([-0-9.]+) ([-0-9.]+) ([-0-9.]+)", run.stderr)
            if run.returncode != 0 or not box:
                print(f"FAIL {name}: gs exit {run.returncode}\n{run.stdout}{run.stderr}")
                failures += 1
                continue
            x0, y0, x1, y1 = map(float, box.groups())
            inside = (x0 >= 100 - SLACK and y0 >= 100 - SLACK and x1 <= 100 + w + SLACK and y1 <= 100 + h + SLACK)
            drawn = x1 - x0 > w / 4 and y1 - y0 > h / 4
            print(f"{'ok  ' if inside and drawn else 'FAIL'} {name}: {x0} {y0} {x1} {y1} in box 100 100 {100 + w} {100 + h}")
            failures += 0 if inside and drawn else 1
    if count == 0:
        print("FAIL: no pidgetgraphics entries")
        return 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
