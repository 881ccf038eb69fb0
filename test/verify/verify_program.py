#!/usr/bin/env python3
"""dotra-verify as a user runs it: documents made by the engine (PostScript and PDF, several pages),
pictures, the summary, --json, --map, --min-rate, and the exit status for good, failing and bad input.

usage: verify_program.py DOTRA_VERIFY DOTRA SOURCE_DIR
"""
import json
import os
import re
import subprocess
import sys
import tempfile
import zlib
import struct

verify, dotra, source = sys.argv[1:4]
env = dict(os.environ, DOTRAHOME=source)
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what)


def run(*args):
    p = subprocess.run([verify, *args], capture_output=True, text=True, env=env, timeout=300)
    return p.returncode, p.stdout, p.stderr


def engine(xml, out, *switches):
    path = out + ".xml"
    with open(path, "w") as f:
        f.write(xml)
    subprocess.run([dotra, "-i", path, "-o", out, "-q", *switches], check=True, env=env, timeout=300)


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    check(head[:8] == b"\x89PNG\r\n\x1a\n", path + " is a PNG")
    return struct.unpack(">II", head[16:24])


def write_png(path, width, height, grey):
    raw = b"".join(b"\x00" + bytes([grey]) * width for _ in range(height))
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0)) +
                chunk(b"pHYs", struct.pack(">IIB", 23622, 23622, 1)) + chunk(b"IDAT", zlib.compress(raw)) +
                chunk(b"IEND", b""))


# Small pages (60 x 45 mm) of the A4 template's segment: a patterned one, one without pattern, one with a
# black bar over its pattern and one printed at the wrong scale.
PAGE = '<page name="{name}" pageaddr="{address}" width="60mm" height="45mm"{extra}>{body}</page>'
# The area leaves the page label (in black, near the lower left corner) free.
AREA = '<drawingarea x="12mm" y="0mm" width="48mm" height="45mm"/>'
BAR = '<postscript data="gsave 0 0 0 1 setcmykcolor 40 50 80 12 rectfill grestore"/>'
doc = ('<?xml version="1.0"?><dotra version="1.67" title="verify">' +
       PAGE.format(name="good", address="0.0.0.1", extra="", body=AREA) +
       PAGE.format(name="empty", address="0.0.0.2", extra="", body="") +
       PAGE.format(name="bar", address="0.0.0.3", extra="", body=AREA + BAR) +
       PAGE.format(name="scale", address="0.0.0.4", extra=' dotscale="1.15"', body=AREA) +
       '</dotra>')

with tempfile.TemporaryDirectory() as tmp:
    ps, pdf = os.path.join(tmp, "doc.ps"), os.path.join(tmp, "doc.pdf")
    engine(doc, ps)
    engine(doc, pdf)

    # The summary of every page, from PostScript and from PDF alike.
    for path in (ps, pdf):
        code, out, err = run(path)
        check(code == 1, f"{path}: exit 1 with a damaged page (got {code}: {err})")
        check("page 1 of 4" in out and "page 4 of 4" in out, f"{path}: pages counted")
        check("page 0.0.0.1 at " in out, f"{path}: page address of page 1\n{out}")
        check("all " in out.split("page 2 of 4")[0], f"{path}: page 1 decodes completely\n{out}")
        check("no pattern found" in out.split("page 2 of 4")[1].split("page 3 of 4")[0], f"{path}: page 2 has none")
        page3 = out.split("page 3 of 4")[1].split("page 4 of 4")[0]
        check("fails on the sheet at" in page3 and "below 100.00 %" in page3, f"{path}: page 3 fails\n{page3}")
        page4 = out.split("page 4 of 4")[1]
        check("warning: the grid step is outside" in page4, f"{path}: page 4 grid step\n{page4}")
        check("reading page" not in err, f"{path}: no progress line off a terminal")

    # JSON: the bar lies 23.1 .. 27.4 mm from the top (50 .. 62 points up a 45 mm page), from 14.1 to
    # 42.3 mm; a window that fails reaches 1.8 mm beyond it.
    code, out, err = run("--json", pdf)
    report = json.loads(out)
    check(code == 1 and report["exit"] == 1, "json exit status")
    pages = report["pages"]
    check(len(pages) == 4, "json pages")
    first = pages[0]
    check(first["passes"] and first["rate"] == 100 and first["areas"][0]["page_address"] == "0.0.0.1",
          f"json page 1: {first}")
    check(not pages[1]["pattern_found"], "json page 2 without pattern")
    bar = pages[2]["areas"][0]["failing_regions"]
    check(len(bar) >= 1, "json page 3 failing regions")
    if bar:
        box = bar[0]["page_mm"]
        check(12 <= box["x0"] <= 14.5 and 42 <= box["x1"] <= 44.5 and 21 <= box["y0"] <= 23.5 and 27 <= box["y1"] <= 29.5,
              f"json page 3 failing region where the bar is: {box}")
    check(not pages[3]["grid_step_in_range"] and 340 < pages[3]["grid_step_um"] < 350, "json page 4 grid step")

    # --min-rate lets the damaged page pass; the map has a picture per page.
    code, out, err = run("--min-rate", "80", "--map", os.path.join(tmp, "map.png"), pdf)
    check(code == 0, f"--min-rate 80 passes (got {code}: {out}{err})")
    for name in ("map.png", "map-2.png", "map-3.png", "map-4.png"):
        path = os.path.join(tmp, name)
        check(os.path.exists(path), name + " written")
        if os.path.exists(path):
            w, h = png_size(path)
            # At most 150 dpi: a page of some 60 x 45 mm (with the PDF's own margins).
            check(250 <= min(w, h) and max(w, h) <= 450, f"{name} of a small page at 150 dpi: {w} x {h}")

    # Only the good page: exit 0; --dpi renders at another resolution.
    good = os.path.join(tmp, "good.pdf")
    engine('<?xml version="1.0"?><dotra version="1.67">' + PAGE.format(name="good", address="0.0.0.1", extra="",
                                                                        body=AREA) + '</dotra>', good)
    code, out, err = run("--dpi", "1200", good)
    check(code == 0 and "at 1200 dpi" in out and "all " in out, f"good page at 1200 dpi: {code} {out}{err}")

    # A blank scan: no pattern, exit 1.
    blank = os.path.join(tmp, "blank.png")
    write_png(blank, 300, 200, 250)
    code, out, err = run(blank)
    check(code == 1 and "no pattern found" in out and "at 600 dpi" in out, f"blank scan: {code} {out}{err}")

    # Too coarse a resolution to see the dots: said so, exit 1.
    code, out, err = run("--dpi", "150", good)
    check(code == 1 and "dpi or more" in out, f"150 dpi: {code} {out}{err}")

    # Bad input: exit 2 with a message.
    empty = os.path.join(tmp, "empty.pdf")
    open(empty, "w").close()
    text = os.path.join(tmp, "notes.txt")
    with open(text, "w") as f:
        f.write("not a picture\n")
    cut = os.path.join(tmp, "cut.pdf")
    with open(pdf, "rb") as f, open(cut, "wb") as g:
        g.write(f.read()[:2000])
    cut_png = os.path.join(tmp, "cut.png")
    with open(blank, "rb") as f, open(cut_png, "wb") as g:
        g.write(f.read()[:60])
    for args in ([os.path.join(tmp, "missing.png")], [empty], [text], [cut], [cut_png], ["--dpi", "5", good],
                 ["--min-rate", "150", good], ["--bogus", good], [], [good, good], ["--map"]):
        code, out, err = run(*args)
        check(code == 2 and err.startswith("dotra-verify: "), f"bad input {args}: exit {code}, {err!r}")
    # A picture cut short amid its rows, read while it loads: the page is not reported, and the message
    # is that of any broken PNG.
    page_png, rows_cut = os.path.join(tmp, "page.png"), os.path.join(tmp, "rows-cut.png")
    subprocess.run(["gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pnggray", "-r600", "-dGraphicsAlphaBits=1",
                    "-sOutputFile=" + page_png, good], check=True)
    with open(page_png, "rb") as f, open(rows_cut, "wb") as g:
        g.write(f.read()[:os.path.getsize(page_png) // 2])
    code, out, err = run(rows_cut)
    check(code == 2 and err == f"dotra-verify: {rows_cut}: broken PNG: Read Error\n" and "page" not in out,
          f"rows cut: exit {code}, {err!r} {out!r}")
    # A wrong option: the reason and a pointer to the usage, not the whole usage.
    code, out, err = run("--bogus", good)
    check(err == "dotra-verify: unknown option --bogus\nTry --help\n", f"short error: {err!r}")
    code, out, err = run("--version")
    check(code == 0 and out.startswith("dotra-verify 1."), f"--version: {out!r}")
    # Chosen pages only, and one line for the document; no rate where nothing can decode.
    code, out, err = run("--pages", "1,3", ps)
    check("page 1 of 4" in out and "page 2 of 4" not in out and "page 3 of 4" in out, f"--pages 1,3\n{out}")
    check(out.rstrip().split("\n")[-1].startswith(ps + ": 2 pages, 2 with pattern, 1 passing"),
          f"document summary\n{out}")
    for bad in ("0", "3-1", "x", "1,,2"):
        code, out, err = run("--pages", bad, ps)
        check(code == 2, f"--pages {bad}: exit {code}")
    code, out, err = run("--json", "--pages", "2", ps)
    check('"rate"' not in out, f"json without a rate on a page without pattern\n{out}")
    # Only the pages asked for are rendered, each once, in page order whatever the order asked, with
    # their numbers, and a range past the end stops at it; none of them there is bad input. Ghostscript
    # runs through a wrapper that records its arguments; several runs may share a document's pages.
    gs_log = os.path.join(tmp, "gs.log")
    wrapper = os.path.join(tmp, "gs-logged")
    with open(wrapper, "w") as f:
        f.write(f'#!/bin/sh\necho "$@" >> {gs_log}\nexec gs "$@"\n')
    os.chmod(wrapper, 0o755)
    logged = dict(env, DOTRA_VERIFY_GS=wrapper)

    def run_logged(*args):
        """The pages the report shows, in its order, each with the page address read on it (None without
        pattern); the pages each Ghostscript run rendering the document was given (last: its last page)."""
        open(gs_log, "w").close()
        p = subprocess.run([verify, *args], capture_output=True, text=True, env=logged, timeout=300)
        shown = []
        for line in p.stdout.splitlines():
            page = re.search(r", page (\d+) of \d+: ", line)
            if page:
                shown.append([int(page.group(1)), None])
            address = re.match(r"  page (\S+) at ", line)
            if address and shown and shown[-1][1] is None:
                shown[-1][1] = address.group(1)
        runs = []
        for line in open(gs_log).read().splitlines():
            if "-sDEVICE=pamcmyk32" in line:
                options = dict(a.split("=", 1) for a in line.split() if "=" in a)
                runs.append(options.get("-sPageList", options.get("-dFirstPage", "1") + "-" +
                                        options.get("-dLastPage", "")))
        return [tuple(page) for page in shown], runs, p.stdout + p.stderr

    def rendered(runs, last):
        pages = []
        for run_pages in runs:
            for part in run_pages.split(","):
                first, dash, end = part.partition("-")
                pages += range(int(first), int(end or last) + 1) if dash else [int(first)]
        return sorted(pages)

    def addressed(pages, without_pattern=()):
        """The pages with the address each was given (0.0.0.n), as the report writes it."""
        return [(n, None if n in without_pattern else f"0.0.{n // 2}.{n % 2}") for n in pages]

    for path in (ps, pdf):
        for pages, expected in (("3,1", [1, 3]), ("2-9", [2, 3, 4]), ("4,2-3", [2, 3, 4])):
            shown, runs, output = run_logged("--pages", pages, path)
            check(shown == addressed(expected, (2,)), f"{path} --pages {pages}: pages {shown}\n{output}")
            check(rendered(runs, 4) == expected, f"{path} --pages {pages}: Ghostscript given {runs}")
        code, out, err = run("--pages", "7-8", path)
        check(code == 2 and "none of the pages asked for (it has 4)" in err, f"{path} --pages 7-8: {code} {err}")
        # Pages read one at a time or on all cores: the same report.
        code1, out1, _ = run("--jobs", "1", path)
        code4, out4, _ = run("--jobs", "4", path)
        check(code1 == code4 and out1 == out4, f"{path}: --jobs 1 and --jobs 4 report alike\n{out1}\n{out4}")
    for bad in ("0", "x", "2.5"):
        code, out, err = run("--jobs", bad, ps)
        check(code == 2 and "--jobs" in err, f"--jobs {bad}: exit {code}")

    # Eight pages shared among several Ghostscript runs (on a machine of 8 cores or more), a selection
    # with gaps: each page comes once, in order, with its number. A PostScript file that has more pages
    # than its comment says gives them all.
    eight = ('<?xml version="1.0"?><dotra version="1.67">' +
             "".join(PAGE.format(name=f"p{n}", address=f"0.0.0.{n}", extra="", body=AREA) for n in range(1, 9)) +
             '</dotra>')
    ps8, pdf8, short_ps = (os.path.join(tmp, name) for name in ("eight.ps", "eight.pdf", "short.ps"))
    engine(eight, ps8)
    engine(eight, pdf8)
    for path in (ps8, pdf8):
        shown, runs, output = run_logged("--pages", "2,4-5,7-8", path)
        check(shown == addressed([2, 4, 5, 7, 8]), f"{path} --pages 2,4-5,7-8: pages {shown}\n{output}")
        check(rendered(runs, 8) == [2, 4, 5, 7, 8] and (len(runs) > 1 or len(os.sched_getaffinity(0)) < 8),
              f"{path} --pages 2,4-5,7-8: Ghostscript runs given {runs}")
    with open(ps8, "rb") as f:
        text = f.read()
    at = text.rindex(b"%%Pages: 8")
    with open(short_ps, "wb") as f:
        f.write(text[:at] + b"%%Pages: 6" + text[at + 10:])
    shown, runs, output = run_logged(short_ps)
    check(shown == addressed(range(1, 9)), f"PostScript with more pages than its comment: {shown}\n{output}")

    code, out, err = run("--help")
    check(code == 0 and out.startswith("usage: dotra-verify"), "--help")

    # The notebook's toolbar: its button graphics hide the toolbar's pattern from a pen when they print
    # in black (the default prolog); under k2cmy they print in C, M and Y and every window reads.
    notebook = os.path.join(source, "examples", "notebook.xml")
    for prolog, reads in (("-pk2cmy", True), ("-pdefault", False)):
        out_pdf = os.path.join(tmp, "notebook" + prolog + ".pdf")
        subprocess.run([dotra, "-i", notebook, "-o", out_pdf, "-q", prolog], check=True, env=env, cwd=source,
                       timeout=300)
        code, out, err = run(out_pdf)
        toolbar = out.split('pidget group "toolbar"')[1].split("\n")[1] if 'pidget group "toolbar"' in out else ""
        check(("all " in toolbar and "windows decode" in toolbar) == reads,
              f"notebook {prolog}: toolbar {'reads' if reads else 'hidden'}: {toolbar!r}")

if failures:
    print(f"{len(failures)} checks failed")
    sys.exit(1)
print("all checks passed")
