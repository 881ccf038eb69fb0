#!/usr/bin/env python3
"""Every shipped example's PDF shows what its PostScript shows.

Each example is made twice without dots (-d0: the dots have their own read-back tests), as PostScript
and as PDF. Each PDF page is rendered at its media box; the PostScript page is rendered on a device of
the same size, moved by the media box's corner. Both at 72 dpi without anti-aliasing: a thin line
may fall on the next pixel in the other rendering, but every inked pixel must have an inked pixel of
the other rendering beside it (a glyph drawn as a box, or a missing picture, has not).

usage: check_examples_pdf.py <dotra> <source dir> <gs> <qpdf>
"""
import os
import re
import subprocess
import sys
import tempfile

DPI = 72
ALLOWED = 8  # unmatched pixels per page: a glyph edge may round the other way


def unmatched(width, height, a, b):
    """Inked pixels of either rendering with no inked pixel of the other within one pixel."""
    def inked(img):
        return {(i % width, i // width) for i, p in enumerate(img) if p < 128}

    ink_a, ink_b = inked(a), inked(b)

    def alone(mine, theirs):
        return sum(1 for (x, y) in mine
                   if not any((x + dx, y + dy) in theirs for dx in (-1, 0, 1) for dy in (-1, 0, 1)))

    return alone(ink_a, ink_b) + alone(ink_b, ink_a)


def media_boxes(qpdf, pdf, tmp):
    flat = os.path.join(tmp, "flat.pdf")
    subprocess.run([qpdf, "--qdf", "--object-streams=disable", pdf, flat], check=True)
    with open(flat, "rb") as f:
        text = f.read().decode("latin-1")
    boxes = []
    for page in re.split(r"%% Page \d+\n", text)[1:]:  # the page objects, as qpdf --qdf marks them
        m = re.search(r"/MediaBox\s*\[\s*([-0-9.\s]+)\]", page[:page.find("endobj")])
        boxes.append([float(v) for v in m.group(1).split()])
    return boxes


def render(gs, source, out, box, first, ps_offset):
    w, h = box[2] - box[0], box[3] - box[1]
    cmd = [gs, "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pgmraw", "-r%d" % DPI,
           "-dTextAlphaBits=1", "-dGraphicsAlphaBits=1", "-dFIXEDMEDIA",
           "-dDEVICEWIDTHPOINTS=%.3f" % w, "-dDEVICEHEIGHTPOINTS=%.3f" % h,
           "-dFirstPage=%d" % first, "-dLastPage=%d" % first, "-sOutputFile=" + out]
    if ps_offset:
        cmd += ["-c", "<< /BeginPage {pop %.3f %.3f translate} >> setpagedevice" % (-box[0], -box[1]), "-f"]
    subprocess.run(cmd + [source], check=True, stdout=subprocess.DEVNULL)
    with open(out, "rb") as f:
        data = f.read()
    m = re.match(rb"P5\s+(?:#[^\n]*\n\s*)*(\d+)\s+(\d+)\s+255\s", data)
    return int(m.group(1)), int(m.group(2)), data[m.end():]


def main():
    dotra, source, gs, qpdf = sys.argv[1:5]
    failures = 0
    examples = sorted(n for n in os.listdir(os.path.join(source, "examples")) if n.endswith(".xml"))
    env = dict(os.environ, DOTRAHOME=source)
    with tempfile.TemporaryDirectory() as tmp:
        for name in examples:
            ps, pdf = os.path.join(tmp, "ex.ps"), os.path.join(tmp, "ex.pdf")
            for out in (ps, pdf):
                subprocess.run([dotra, "-i", "examples/" + name, "-o", out, "-q", "-d0"], cwd=source, env=env,
                               check=True, stdout=subprocess.DEVNULL)
            for page, box in enumerate(media_boxes(qpdf, pdf, tmp), start=1):
                a = render(gs, pdf, os.path.join(tmp, "pdf.pgm"), box, page, False)
                b = render(gs, ps, os.path.join(tmp, "ps.pgm"), box, page, True)
                if a[:2] != b[:2]:
                    print("%s page %d: sizes %s and %s" % (name, page, a[:2], b[:2]))
                    failures += 1
                    continue
                alone = unmatched(a[0], a[1], a[2], b[2])
                status = "ok" if alone <= ALLOWED else "DIFFERS"
                print("%s page %d: %d inked pixels without a match in the other rendering %s" % (name, page,
                                                                                                alone, status))
                failures += status != "ok"
    if failures:
        print("%d page(s) of the PDFs do not show what the PostScript shows" % failures)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
