"""PDF files written byte by byte, for inputs that no program has to make."""


def pdf_bytes(objects, trailer=b""):
    """A PDF 1.4 file of objects (their bodies, numbered from 1; object 1 the catalog) with a correct
    cross-reference table; trailer adds entries to the trailer dictionary."""
    raw = b"%PDF-1.4\n"
    offsets = []
    for n, body in enumerate(objects, 1):
        offsets.append(len(raw))
        raw += b"%d 0 obj\n" % n + body + b"\nendobj\n"
    xref = len(raw)
    raw += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    raw += b"".join(b"%010d 00000 n \n" % o for o in offsets)
    raw += b"trailer\n<< /Size %d /Root 1 0 R%s >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, trailer, xref)
    return raw
