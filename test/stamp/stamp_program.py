#!/usr/bin/env python3
"""dotra-stamp as a user runs it, on PDFs made by other programs: Ghostscript's pdfwrite (text and boxes,
and a PDF/A), cairo, a hand-written PDF with annotations, a link and a rotated page. Every output passes
qpdf --check, keeps its pages' text and boxes, and each page reads back (dotra-verify) as its own page
address; the ink check names exactly the pages and places where black lies on the pattern; broken,
encrypted and empty inputs fail with nothing written.

usage: stamp_program.py DOTRA_STAMP DOTRA_VERIFY SOURCE_DIR
"""
import glob
import json
import os
import re
import subprocess
import sys
import tempfile

from handmade_pdf import pdf_bytes

stamp, verify, source = sys.argv[1:4]
env = dict(os.environ, DOTRAHOME=source)
failures = []
here = os.path.dirname(os.path.abspath(__file__))


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what)


def run(*args):
    p = subprocess.run([stamp, *args], capture_output=True, text=True, env=env, timeout=600)
    return p.returncode, p.stdout, p.stderr


def gs_pdf(ps_text, out, *extra):
    with open(out + ".ps", "w") as f:
        f.write(ps_text)
    subprocess.run(["gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite", *extra,
                    "-sOutputFile=" + out, out + ".ps"], check=True, timeout=120)


def qpdf_objects(path):
    """The pages (their dictionaries) and the objects of path, as qpdf's JSON gives them."""
    p = subprocess.run(["qpdf", "--json=2", "--json-key=pages", "--json-key=qpdf", path], capture_output=True,
                       text=True)
    data = json.loads(p.stdout)
    objects = {k[4:]: v.get("value", v.get("stream", {}).get("dict")) for k, v in data["qpdf"][1].items()
               if k.startswith("obj:")}
    return [objects[page["object"]] for page in data["pages"]], objects


def page_boxes(path, keys=("MediaBox", "TrimBox", "rot")):
    """Per page the boxes and the rotation as pdfinfo gives them (inherited values included)."""
    p = subprocess.run(["pdfinfo", "-f", "1", "-l", "9999", "-box", path], capture_output=True, text=True)
    pages = {}
    for line in p.stdout.splitlines():
        m = re.match(r"Page +(\d+) (\w+): +(.*)", line)
        if m and m.group(2) in keys:
            pages.setdefault(int(m.group(1)), {})[m.group(2)] = [float(v) for v in m.group(3).split()]
    return [pages[n] for n in sorted(pages)]


def qpdf_check(path, what):
    p = subprocess.run(["qpdf", "--check", path], capture_output=True, text=True)
    check(p.returncode == 0, what + ": qpdf --check passes (" + p.stdout[-200:] + p.stderr[-200:] + ")")


def page_texts(path):
    p = subprocess.run(["pdftotext", "-layout", path, "-"], capture_output=True, text=True)
    return p.stdout.split("\f")


def read_back(path):
    """The page addresses dotra-verify reads on each page of path."""
    p = subprocess.run([verify, "--json", path], capture_output=True, text=True, env=env,
                       timeout=600)
    try:
        data = json.loads(p.stdout)
    except ValueError:
        return []
    return [sorted({a.get("page_address") for a in page["areas"] if a.get("page_address")})
            for page in data["pages"]]


def places(report):
    """{page: [(x, y, w, h)]} from the report lines."""
    out = {}
    for line in report.splitlines():
        m = re.match(r"page (\d+) \(([\d.]+)\): black covers ([\d.]+) % of the pattern, \d+ places?:(.*)", line)
        if m:
            out[int(m.group(1))] = [tuple(float(v) for v in re.split(r"[ ,x]", r.strip().replace(" mm", "")))
                                    for r in m.group(4).split(";") if r.strip()]
    return out


def near(a, b, tolerance=0.6):
    return all(abs(x - y) <= tolerance for x, y in zip(a, b))


def no_leftovers(directory, keep):
    return sorted(os.listdir(directory)) == sorted(keep)


TEXT_AND_BOXES = """%!PS
<< /PageSize [595.276 841.89] >> setpagedevice
/Helvetica findfont 14 scalefont setfont
1 1 2 { /n exch def
  72 780 moveto (Ghostscript page ) show n 3 string cvs show
  0 0 1 setrgbcolor 100 500 200 100 rectstroke 0 setgray
  n 2 eq { 85.0394 566.929 113.386 56.693 rectfill } if
  0.7 0.3 0 0 setcmykcolor 300 300 100 100 rectfill
  showpage } for
"""

with tempfile.TemporaryDirectory() as work:
    os.chdir(work)

    # Ghostscript's pdfwrite: text and boxes, black on page 2 only (30 mm from the left, 77 mm from the
    # top, 40 x 20 mm), and "Ghostscript page N" in black on every page inside the pattern.
    gs_pdf(TEXT_AND_BOXES, "gs.pdf")
    status, out, err = run("gs.pdf", "-o", "gs-out.pdf", "--address", "1.0.0.1", "--map", "map.png")
    check(status == 0, "pdfwrite input stamped (%s)" % err)
    qpdf_check("gs-out.pdf", "pdfwrite input")
    texts = page_texts("gs-out.pdf")
    check(all("Ghostscript page %d" % n in texts[n - 1] for n in (1, 2)), "the text of every page is kept")
    check(read_back("gs-out.pdf") == [["1.0.0.1"], ["1.0.1.0"]],
          "every page reads as its own address, counted page then book: %s" % read_back("gs-out.pdf"))
    found = places(out)
    check(sorted(found) == [1, 2], "the text line is black on the pattern of every page: %s" % out)
    bar = [r for r in found.get(2, []) if r[3] > 10]
    check(len(bar) == 1 and near(bar[0], (30, 77, 40, 20)), "the black bar of page 2 is named: %s" % found.get(2))
    check(len(found.get(1, [])) == 1 and near(found[1][0][:2], (25.4, 18.3), 1), "page 1 has the text line only: %s" % out)
    check(sorted(glob.glob("map*.png")) == ["map-2.png", "map.png"], "a map per page")
    check(page_boxes("gs-out.pdf") == page_boxes("gs.pdf"), "the page boxes are kept")

    # --strict: black on the pattern is an error, and nothing is written.
    status, out, err = run("gs.pdf", "-o", "strict.pdf", "--address", "1.0.0.0", "--strict")
    check(status == 1 and not os.path.exists("strict.pdf"), "--strict with black: exit 1, no output")
    # Areas in millimetres away from the black: the ink check is clear, the pattern lies only there.
    status, out, err = run("gs.pdf", "-o", "area.pdf", "--address", "1.0.0.0", "--area", "100,120,60,40",
                           "--area", "20,200,50,50", "--strict")
    check(status == 0 and "black covers" not in out, "areas beside the black are clear (%s%s)" % (out, err))
    check(read_back("area.pdf")[:1] == [["1.0.0.0"]], "a page with two areas reads as its address")

    # --under and an address list.
    with open("list.txt", "w") as f:
        f.write("# two pages\n2.0.0.0\n\n3.1.5.1\n")
    status, out, err = run("gs.pdf", "-o", "under.pdf", "--addresses", "list.txt", "--under", "--no-check")
    check(status == 0, "--under with --addresses (%s)" % err)
    check(read_back("under.pdf") == [["2.0.0.0"], ["3.1.5.1"]], "the listed addresses in order")
    with open("short.txt", "w") as f:
        f.write("2.0.0.0\n")
    status, out, err = run("gs.pdf", "-o", "short.pdf", "--addresses", "short.txt")
    check(status == 2 and not os.path.exists("short.pdf"), "a list shorter than the document fails")

    # Crop marks through the engine's switch: the sheet grows round the kept trim box. Given as the
    # global variable, the stamp only learns from the engine that the pages have content of their own
    # (the marks) and makes the layer again as a PDF of its own.
    for switches in (["-c", "3"], ["--cropmarks", "1"]):
        status, out, err = run("gs.pdf", "-o", "crop.pdf", "--address", "1.0.0.0", "--no-check", "--", *switches)
        check(status == 0, "crop marks %s (%s)" % (switches, err))
        qpdf_check("crop.pdf", "crop marks %s" % switches)
        boxes = page_boxes("crop.pdf")
        trim = page_boxes("gs.pdf")[0]["TrimBox"]
        check(all(b["TrimBox"] == trim and b["MediaBox"][0] < trim[0] and b["MediaBox"][2] > trim[2] for b in boxes),
              "with crop marks %s the media box holds the unchanged trim box: %s" % (switches, boxes[:1]))
        check(read_back("crop.pdf") == [["1.0.0.0"], ["1.0.0.1"]], "crop marks %s: pages read back" % switches)
        check(not any(n.startswith(".crop") for n in os.listdir(".")),
              "crop marks %s: no temporary file left" % switches)

    # An overlay: the toolbar of the A4 template on every page.
    with open("overlay.xml", "w") as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?>\n<dotra version="1.67" title="overlay">'
                '<page><pidgetgroup name="toolbar" x="4.8mm" y="36mm"/></page></dotra>\n')
    status, out, err = run("gs.pdf", "-o", "overlay.pdf", "--address", "1.0.0.0", "--overlay", "overlay.xml",
                           "--no-check")
    check(status == 0, "overlay (%s)" % err)
    qpdf_check("overlay.pdf", "overlay")
    p = subprocess.run([verify, "--json", "overlay.pdf"], capture_output=True, text=True,
                       env=env, timeout=600)
    kinds = [{a.get("kind") for a in page["areas"]} for page in json.loads(p.stdout)["pages"]]
    check(all("pidget group" in k for k in kinds), "the overlay's pidgets read back on every page: %s" % kinds)

    # An overlay the engine refuses (an unknown pidget): the run fails after the engine made its
    # temporary PostScript; nothing is left, neither here (the current directory) nor beside the output.
    os.mkdir("failed")
    with open("failed/bad.xml", "w") as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?>\n<dotra version="1.67">'
                '<page><pidget name="nosuch" x="1mm" y="1mm"/></page></dotra>\n')
    os.mkdir("failed/out")
    os.chdir("failed")
    status, out, err = run("../gs.pdf", "-o", "out/failed.pdf", "--address", "1.0.0.0", "--overlay", "bad.xml",
                           "--no-check")
    check(status == 2 and "nosuch" in err and "nothing written" in err, "a refused overlay fails (%s)" % err)
    check(no_leftovers(".", ["bad.xml", "out"]) and no_leftovers("out", []),
          "a failed engine run leaves no temporary files: %s %s" % (os.listdir("."), os.listdir("out")))
    os.chdir(work)

    # A PDF with object streams and a cross-reference stream: the update gets a cross-reference stream.
    subprocess.run(["qpdf", "--object-streams=generate", "gs.pdf", "objstm.pdf"], check=True)
    status, out, err = run("objstm.pdf", "-o", "objstm-out.pdf", "--address", "1.0.0.0", "--no-check")
    check(status == 0, "object streams (%s)" % err)
    qpdf_check("objstm-out.pdf", "object streams")
    with open("objstm-out.pdf", "rb") as f:
        check(f.read().startswith(open("objstm.pdf", "rb").read()), "the input's bytes are kept as they are")
    check(read_back("objstm-out.pdf") == [["1.0.0.0"], ["1.0.0.1"]], "object-stream pages read back")

    # cairo.
    subprocess.run(["/usr/bin/python3", os.path.join(here, "make_cairo_input.py"), "cairo.pdf"], check=True)
    status, out, err = run("cairo.pdf", "-o", "cairo-out.pdf", "--address", "0.0.0.0")
    check(status == 0 and "black covers" not in out, "cairo input stamped, its black bar beside the pattern (%s%s)" % (out, err))
    qpdf_check("cairo-out.pdf", "cairo input")
    check(all("Cairo page %d" % n in page_texts("cairo-out.pdf")[n - 1] for n in (1, 2)), "cairo text kept")
    check(read_back("cairo-out.pdf") == [["0.0.0.0"], ["0.0.0.1"]], "cairo pages read back")

    # Annotations, a link and a rotated landscape page, written by hand and rebuilt by qpdf.
    content = b"BT /F1 18 Tf 72 720 Td (Annotated page) Tj ET"
    rotated = b"BT /F1 18 Tf 72 500 Td (Rotated page) Tj ET"
    objects = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /Resources << /Font << /F1 5 0 R >> >> "
        b"/MediaBox [0 0 595.276 841.89] >>",
        b"<< /Type /Page /Parent 2 0 R /Contents 6 0 R /Annots [8 0 R 9 0 R] >>",
        b"<< /Type /Page /Parent 2 0 R /Contents 7 0 R /Rotate 90 /TrimBox [10 10 585.276 831.89] >>",
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream",
        b"<< /Length %d >>\nstream\n" % len(rotated) + rotated + b"\nendstream",
        b"<< /Type /Annot /Subtype /Text /Rect [400 700 420 720] /Contents (A note) >>",
        b"<< /Type /Annot /Subtype /Link /Rect [72 700 300 740] /Border [0 0 0] "
        b"/A << /S /URI /URI (https://example.org/) >> >>",
    ]
    with open("annots-raw.pdf", "wb") as f:
        f.write(pdf_bytes(objects))
    subprocess.run(["qpdf", "annots-raw.pdf", "annots.pdf"], check=True)
    status, out, err = run("annots.pdf", "-o", "annots-out.pdf", "--address", "1.0.0.0")
    check(status == 0, "annotated input stamped (%s)" % err)
    qpdf_check("annots-out.pdf", "annotated input")
    pages, objects = qpdf_objects("annots-out.pdf")
    annots = [objects[a] for a in pages[0].get("/Annots", [])]
    check(sorted(a.get("/Subtype") for a in annots) == ["/Link", "/Text"], "annotations and link kept")
    check(any(a.get("/A", {}).get("/URI") == "u:https://example.org/" or "example.org" in json.dumps(a)
              for a in annots), "the link keeps its target")
    check(page_boxes("annots-out.pdf") == page_boxes("annots.pdf"), "boxes and rotation kept")
    texts = page_texts("annots-out.pdf")
    check("Annotated page" in texts[0] and "Rotated page" in texts[1], "text of both pages kept")
    check(read_back("annots-out.pdf") == [["1.0.0.0"], ["1.0.0.1"]], "the rotated page reads as its address")

    # A long document in a nested page tree, pages inheriting their media box: read in runs of pages,
    # each page still gets the pattern of its own place in the document (its label names its address).
    objects = [b"<< /Type /Catalog /Pages 2 0 R >>", None,
               b"<< /Length 31 >>\nstream\nBT /F1 9 Tf 72 72 Td (x) Tj ET\nendstream",
               b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"]
    order = []

    def node(parent, sizes):
        """A /Pages node under parent: an int is that many pages, a list a node of its own."""
        number = len(objects) + 1
        objects.append(None)
        kids = []
        for size in sizes:
            if isinstance(size, list):
                kids.append(node(number, size))
                continue
            for _ in range(size):
                objects.append(b"<< /Type /Page /Parent %d 0 R /Contents 3 0 R >>" % number)
                kids.append(len(objects))
                order.append(len(objects))
        count = sum(1 for n in order if n > number)
        objects[number - 1] = (b"<< /Type /Pages /Parent %d 0 R /Count %d /Kids [%s] /MediaBox [0 0 300 400] "
                               b"/Resources << /Font << /F1 4 0 R >> >> >>"
                               % (parent, count, b" ".join(b"%d 0 R" % k for k in kids)))
        return number

    kids = [node(2, [150]), node(2, [[100], [[150]], 9]), node(2, [1])]
    objects[1] = b"<< /Type /Pages /Count %d /Kids [%s] >>" % (len(order), b" ".join(b"%d 0 R" % k for k in kids))
    with open("long.pdf", "wb") as f:
        f.write(pdf_bytes(objects))
    status, out, err = run("long.pdf", "-o", "long-out.pdf", "--address", "1.0.0.0", "--area", "5,5,3,3",
                           "--no-check")
    check(status == 0, "a long nested page tree stamped (%s)" % err)
    qpdf_check("long-out.pdf", "long nested page tree")
    pages, objs = qpdf_objects("long-out.pdf")
    check(len(pages) == len(order) == 410, "all 410 pages kept: %d" % len(pages))
    with open("long-out.pdf", "rb") as f:
        data = f.read()
    labels = []
    for page in pages:
        form = page["/Resources"]["/XObject"]["/TalvoPattern"].split()[0]
        at = data.rfind(b"\n%s 0 obj\n" % form.encode())
        m = re.search(rb"stream\n.{0,200}?Tm \(([\d.]+) - ", data[at:at + 2000], re.S)
        labels.append(m.group(1).decode() if m else None)
    expected = ["1.0.%d.%d" % (i // 2, i % 2) for i in range(len(pages))]
    check(labels == expected, "every page of the long document has its own address, in order: %s"
          % [(i, a, b) for i, (a, b) in enumerate(zip(labels, expected)) if a != b][:3])
    check(page_boxes("long-out.pdf", ("MediaBox",)) == page_boxes("long.pdf", ("MediaBox",)),
          "the inherited media boxes are kept")

    # A PDF/A from Ghostscript.
    gs_pdf(TEXT_AND_BOXES.replace("0 setgray\n  n 2 eq", "0 setgray\n  false"), "pdfa.pdf", "-dPDFA=2",
           "-dPDFACompatibilityPolicy=1", "-sColorConversionStrategy=RGB")
    status, out, err = run("pdfa.pdf", "-o", "pdfa-out.pdf", "--address", "1.0.2.0", "--no-check")
    check(status == 0, "PDF/A input stamped (%s)" % err)
    qpdf_check("pdfa-out.pdf", "PDF/A input")
    meta = subprocess.run(["pdfinfo", "-meta", "pdfa-out.pdf"], capture_output=True, text=True).stdout
    check("pdfaid" in meta, "the PDF/A metadata is kept")
    check(read_back("pdfa-out.pdf")[0] == ["1.0.2.0"], "PDF/A pages read back")

    # Inputs that cannot be stamped: an error, nothing written, no file left over.
    os.mkdir("bad")
    subprocess.run(["qpdf", "--encrypt", "u", "o", "256", "--", "gs.pdf", "bad/encrypted.pdf"], check=True)
    with open("gs.pdf", "rb") as f:
        whole = f.read()
    with open("bad/cut.pdf", "wb") as f:
        f.write(whole[: len(whole) * 2 // 3])
    subprocess.run(["qpdf", "--empty", "bad/empty.pdf"], check=True)
    with open("bad/text.pdf", "w") as f:
        f.write("no PDF at all\n")
    inputs = sorted(os.listdir("bad"))
    for name, word in [("encrypted.pdf", "encrypted"), ("cut.pdf", "damaged"), ("empty.pdf", "no pages"),
                       ("text.pdf", "cannot be read")]:
        status, out, err = run("bad/" + name, "-o", "bad/out.pdf", "--address", "1.0.0.0")
        check(status == 2 and word in err and "nothing written" in err, "%s: a clear error (%s)" % (name, err))
        check(no_leftovers("bad", inputs), "%s: nothing written: %s" % (name, os.listdir("bad")))
    for args, word in [(["gs.pdf", "-o", "x.pdf"], "--address"), (["gs.pdf", "-o", "x.pdf", "--address", "1.2.3"], "no page address"),
                       (["gs.pdf", "-o", "x.pdf", "--address", "1.0.0.0", "--area", "1,2,3"], "--area"),
                       (["gs.pdf", "-o", "x.pdf", "--address", "1.0.0.0", "--", "-o", "y.ps"], "engine switch"),
                       (["gs.pdf", "-o", "x.pdf", "--address", "47.0.0.0"], "no page of its segment")]:
        status, out, err = run(*args)
        check(status == 2 and word in err and not os.path.exists("x.pdf"), "%s: %s (%s)" % (args, word, err))

if failures:
    print("%d failures" % len(failures))
    sys.exit(1)
print("all passed")
