#!/usr/bin/python3
"""A two-page PDF drawn with cairo: text, a framed box, and on page 2 a black bar.

usage: make_cairo_input.py OUT.pdf
"""
import sys

import cairo

mm = 72 / 25.4
surface = cairo.PDFSurface(sys.argv[1], 210 * mm, 297 * mm)
c = cairo.Context(surface)
for page in (1, 2):
    c.select_font_face("Sans")
    c.set_font_size(12)
    c.set_source_rgb(0, 0, 0)
    c.move_to(20 * mm, 280 * mm)
    c.show_text("Cairo page %d" % page)
    c.set_source_rgb(0.9, 0.2, 0.1)
    c.rectangle(20 * mm, 230 * mm, 80 * mm, 30 * mm)
    c.stroke()
    if page == 2:
        c.set_source_rgb(0, 0, 0)
        c.rectangle(120 * mm, 250 * mm, 50 * mm, 10 * mm)  # below the pattern window
        c.fill()
    c.show_page()
surface.finish()
