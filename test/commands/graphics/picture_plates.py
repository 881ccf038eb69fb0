#!/usr/bin/env python3
"""Pictures on separated plates (Ghostscript's tiffsep): under k2cmy no picture puts ink on the black
plate, so a page with pictures has the same black plate as the page without them (the pattern alone);
under twocomp no pixel of a separated photo or of routed vector art carries all three of C, M and Y;
under pdfx1a grey goes to K. Pictures also stand where width and height put them.

Usage: picture_plates.py DOTRA SOURCE_HOME"""
import os
import shutil
import subprocess
import sys
import tempfile

DOTRA, HOME = sys.argv[1], sys.argv[2]
DPI = 50
PT = DPI / 72.0


def pgm(path):
    data = subprocess.run(['convert', path, '-depth', '8', 'pgm:-'], capture_output=True, check=True).stdout
    magic, w, h, maxval, pixels = data.split(maxsplit=4)
    w, h = int(w), int(h)
    return w, h, pixels[:w * h]


def plates(ps, work, name):
    out = os.path.join(work, name + '.tif')
    subprocess.run(['gs', '-q', '-dNOPAUSE', '-dBATCH', '-sDEVICE=tiffsep', '-r%d' % DPI,
                    '-sOutputFile=' + out, ps], check=True)
    result = {}
    for ink in ('Cyan', 'Magenta', 'Yellow', 'Black'):
        w, h, px = pgm(os.path.join(work, '%s(%s).tif' % (name, ink)))
        result[ink] = (w, h, bytes(255 - v for v in px))  # ink amount per pixel
    return result


def run(xml, prolog, work, name, extra=()):
    src = os.path.join(work, name + '.xml')
    with open(src, 'w') as f:
        f.write(xml)
    ps = os.path.join(work, name + '.ps')
    args = [DOTRA, '-i', src, '-o', ps, '-q'] + (['-p' + prolog] if prolog else []) + list(extra)
    r = subprocess.run(args, cwd=HOME, env=dict(os.environ, DOTRAHOME=HOME), capture_output=True, text=True)
    if r.returncode != 0:
        sys.exit('dotra failed for %s: %s %s' % (name, r.stdout, r.stderr))
    return plates(ps, work, name)


PAGE = ('<dotra version="1.67"><page name="p" pageaddr="0.0.0.3">%s</page></dotra>')
PHOTO = '<image src="examples/pictures/photo.jpg" x="20mm" y="150mm" width="120mm" height="80mm"/>'
LOGO = '<image src="examples/pictures/logo.eps" x="20mm" y="250mm" width="80mm" height="37.4mm"/>'
PDF = '<image src="examples/pictures/page.pdf" x="110mm" y="20mm" width="80mm" height="112.8mm"/>'
AREA = '<drawingarea x="0mm" y="0mm" width="210mm" height="297mm"/>'

failures = []


def check(cond, text):
    print(('ok   ' if cond else 'FAIL ') + text)
    if not cond:
        failures.append(text)


def extent(plate):
    """Bounding box (pixels, y from the top) of the inked pixels of the plates."""
    w, h, _ = plate['Cyan']
    xs, ys = [], []
    for ink in plate.values():
        px = ink[2]
        for i, v in enumerate(px):
            if v:
                xs.append(i % w)
                ys.append(i // w)
    return min(xs), min(ys), max(xs), max(ys), w, h


work = tempfile.mkdtemp()
try:
    # An EPS with CMYK art and a CMYK image, whose black the k2cmy prolog moves into C, M and Y.
    CMYK = '<image src="%s" x="20mm" y="20mm" width="60mm" height="30mm"/>' % os.path.join(
        os.path.dirname(os.path.abspath(__file__)), 'cmyk-image.eps')
    pictures = PAGE % (PHOTO + LOGO + PDF + CMYK)
    k = run(pictures, 'k2cmy', work, 'k2cmy')
    check(not any(k['Black'][2]),
          'k2cmy: the black plate of photo, RGB/grey EPS logo, PDF page and CMYK image is empty')
    for ink in ('Cyan', 'Magenta', 'Yellow'):
        check(any(k[ink][2]), 'k2cmy: the %s plate carries the pictures' % ink)
    plain = run(PAGE % '', None, work, 'plain')
    check(any(plain['Black'][2]) is False, 'an empty page has no ink')
    d = run(pictures, None, work, 'default')
    check(any(d['Black'][2]), 'default prolog: the pictures do put black ink (the test can see it)')

    with_pattern = run(PAGE % (PHOTO + LOGO + PDF + AREA), 'k2cmy', work, 'k2cmy-pattern')
    pattern_only = run(PAGE % AREA, 'k2cmy', work, 'k2cmy-pattern-only')
    check(with_pattern['Black'] == pattern_only['Black'],
          'k2cmy: the black plate with pictures is the pattern alone, dot for dot')

    for prolog in ('twocomp', 'pdfx1a'):
        p = run(PAGE % (PHOTO + LOGO), prolog, work, prolog)
        c, m, y = p['Cyan'][2], p['Magenta'][2], p['Yellow'][2]
        three = sum(1 for i in range(len(c)) if c[i] and m[i] and y[i])
        check(three == 0, '%s: no pixel carries C, M and Y (%d do)' % (prolog, three))
        if prolog == 'pdfx1a':
            check(any(p['Black'][2]), 'pdfx1a: grey moves to the black plate')
        else:
            check(not any(p['Black'][2]), 'twocomp: no black ink')

    # The photo alone fills its box: 120 x 80 mm at 20 mm, 150 mm from the bottom.
    photo = run(PAGE % PHOTO, 'k2cmy', work, 'photo')
    x0, y0, x1, y1, w, h = extent(photo)
    mm = PT * 72 / 25.4
    want = (20 * mm, h - 230 * mm, 140 * mm, h - 150 * mm)
    got = (x0, y0, x1 + 1, y1 + 1)
    check(all(abs(g - e) <= 1.5 for g, e in zip(got, want)),
          'the photo fills its box: %s, expected %s' % (got, tuple(round(v, 1) for v in want)))

    # At 300 dpi, within a pixel: the drawn extent of each picture alone on a page against its box
    # (the logo's and the PDF page's boxes are what they draw, measured by the bbox device).
    def rendered(xml, name, extra=()):
        src = os.path.join(work, name + '.xml')
        with open(src, 'w') as f:
            f.write(xml)
        ps = os.path.join(work, name + '.ps')
        subprocess.run([DOTRA, '-i', src, '-o', ps, '-q'] + list(extra), cwd=HOME,
                       env=dict(os.environ, DOTRAHOME=HOME), check=True, capture_output=True)
        png = os.path.join(work, name + '.png')
        subprocess.run(['gs', '-q', '-dNOPAUSE', '-dBATCH', '-sDEVICE=png16m', '-r300', '-sOutputFile=' + png, ps],
                       check=True)
        return png

    def trimmed(png, around):
        """The drawn extent within 10 mm around a box (x, y, w, h in pixels from the top left)."""
        x, y, w, h = (int(v) for v in around)
        m = int(10 * px)
        region = '%dx%d+%d+%d' % (w + 2 * m, h + 2 * m, max(0, x - m), max(0, y - m))
        out = subprocess.run(['convert', png, '-crop', region, '-trim', '-format', '%w %h %X %Y', 'info:'],
                             capture_output=True, text=True, check=True).stdout.split()
        w, h, x, y = (int(v) for v in out)
        return x, y, w, h

    px = 300 / 25.4
    page_h = round(297 * px)
    for name, picture, box in (
            ('photo300', PHOTO, (20, 150, 120, 80)),
            ('logo300', LOGO, (20, 250, 80, 37.4)),
            ('pdf300', PDF, (110, 20, 80, 112.8)),
            # Turned by 90 degrees about (x, y) = (150, 150) mm: the 120 x 80 mm box lies to its left,
            # then scalex halves it across the page.
            ('turned300', PHOTO.replace('x="20mm"', 'x="150mm"').replace('/>', ' angle="90" scalex="0.5"/>'),
             (150 - 40, 150, 40, 120))):
        bx, by, bw, bh = box
        want = (bx * px, page_h - (by + bh) * px, bw * px, bh * px)
        x, y, w, h = trimmed(rendered(PAGE % picture, name), want)
        check(all(abs(g - e) <= 1.5 for g, e in zip((x, y, w, h), want)),
              '%s at 300 dpi: %s, the box is %s' % (name, (x, y, w, h), tuple(round(v, 1) for v in want)))

    # Forms on and off print the same picture.
    both = PAGE % (PHOTO + LOGO + PDF)
    off, on = rendered(both, 'forms-off'), rendered(both, 'forms-on', ['-f'])
    diff = subprocess.run(['compare', '-metric', 'AE', off, on, 'null:'], capture_output=True, text=True)
    check(diff.stderr.strip() == '0', 'forms on and off print the same (%s pixels differ)' % diff.stderr.strip())
finally:
    shutil.rmtree(work)

sys.exit(1 if failures else 0)
