#!/usr/bin/env python3
"""dotra-stamp with the address ledger: addresses allocated for a job and the stamped pages recorded
(dotra-ledger lookup finds them), a second stamp getting other addresses, a failed stamp recording
nothing and giving its addresses back, addresses of another job warned about (refused under --strict),
and the option checks. The inputs are small PDFs written here; no ink check (that is stamp_program's).

usage: stamp_ledger.py DOTRA_STAMP DOTRA_LEDGER SOURCE_DIR
"""
import json
import os
import re
import subprocess
import sys
import tempfile

from handmade_pdf import pdf_bytes

stamp, ledger, source = sys.argv[1:4]
env = dict(os.environ, DOTRAHOME=source)
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what)


def run(program, *args):
    p = subprocess.run([program, *args], capture_output=True, text=True, env=env, timeout=300)
    return p.returncode, p.stdout, p.stderr


def write_pdf(path, pages, title=None):
    """A PDF of that many A4 pages, each with a line of text; title goes into its document information."""
    objects = [b"<< /Type /Catalog /Pages 2 0 R >>",
               b"<< /Type /Pages /Kids [%s] /Count %d /MediaBox [0 0 595.276 841.89] "
               b"/Resources << /Font << /F1 3 0 R >> >> >>"
               % (b" ".join(b"%d 0 R" % (5 + 2 * i) for i in range(pages)), pages),
               b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
               b"<< /Title (%s) >>" % (title or "").encode()]
    for i in range(pages):
        content = b"BT /F1 18 Tf 72 720 Td (Form page %d) Tj ET" % (i + 1)
        objects.append(b"<< /Type /Page /Parent 2 0 R /Contents %d 0 R >>" % (6 + 2 * i))
        objects.append(b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream")
    with open(path, "wb") as f:
        f.write(pdf_bytes(objects, b" /Info 4 0 R" if title else b""))


def lookup(db, address):
    status, out, _ = run(ledger, "--db", db, "lookup", address, "--json")
    return json.loads(out) if status == 0 else []


def jobs(db):
    """Per job: (held, released, printed)."""
    _, out, _ = run(ledger, "--db", db, "list")
    found = {}
    for line in out.splitlines():
        m = re.match(r"(\S+)\t[^\t]*\t(\d+) held, (\d+) released, (\d+) printed", line)
        if m:
            found[m.group(1)] = tuple(int(v) for v in m.group(2, 3, 4))
    return found


def stamped_range(err):
    """The first and last address of a stamp, from its summary line."""
    m = re.search(r": \d+ pages, (\S+) to (\S+), in", err)
    return (m.group(1), m.group(2)) if m else (None, None)


with tempfile.TemporaryDirectory() as work:
    os.chdir(work)
    db = os.path.join(work, "ledger.sqlite")
    write_pdf("form.pdf", 3, title="Inspection form")
    write_pdf("notes.pdf", 2)

    # Allocating stamps, one after the other: each page gets an address of its own job, recorded as
    # printed under the document's title (its information's, else its file name) and the output path.
    given = {}
    for job, source_pdf, output, extra, title, pages in [
        ("forms", "form.pdf", "form-1.pdf", [], "Inspection form", 3),
        ("notes", "notes.pdf", "notes-1.pdf", ["--template", "A4"], "notes.pdf", 2),
        ("forms-2", "form.pdf", "form-2.pdf", ["--segment", "10"], "Inspection form", 3),
    ]:
        status, out, err = run(stamp, source_pdf, "-o", output, "--no-check", "--ledger", db, "--allocate", job,
                               *extra)
        check(status == 0 and os.path.exists(output), "%s: stamped (%s)" % (job, err))
        first, last = stamped_range(err)
        check(first is not None, "%s: the summary names the addresses (%s)" % (job, err))
        if first is None:
            continue
        if "--segment" in extra:
            check(first.startswith("10."), "%s: allocated in segment 10, not %s" % (job, first))
        given[job] = run(ledger, "--db", db, "list", "--job", job)[1].split()
        check(len(set(given[job])) == pages and given[job][0] == first and given[job][-1] == last,
              "%s: holds %d addresses, %s to %s: %s" % (job, pages, first, last, given[job]))
        for address, number in ((first, 1), (last, pages)):
            hits = [h for h in lookup(db, address) if h["printed"]]
            check(len(hits) == 1 and hits[0]["job"] == job and hits[0]["page"] == number
                  and hits[0]["title"] == title and hits[0]["file"] == output,
                  "%s: lookup %s finds page %d of '%s' in %s: %s" % (job, address, number, title, output, hits))
        check(jobs(db).get(job) == (pages, 0, pages), "%s: holds and printed %d: %s" % (job, pages, jobs(db)))
    every = [a for addresses in given.values() for a in addresses]
    check(len(given) == 3 and len(set(every)) == len(every), "no address given twice: %s" % given)

    # A stamp that fails after its allocation (an overlay that cannot be read) writes nothing, records
    # nothing and gives its addresses back.
    status, out, err = run(stamp, "form.pdf", "-o", "failed.pdf", "--no-check", "--ledger", db, "--allocate",
                           "failing", "--overlay", "missing.xml")
    check(status == 2 and not os.path.exists("failed.pdf"), "failed stamp: exit 2, nothing written (%s)" % err)
    check(jobs(db).get("failing") == (0, 3, 0), "failed stamp: 3 released, none printed: %s" % jobs(db))

    # Addresses held by another job: a warning naming the job, an error under --strict (nothing written
    # or recorded); the job's own addresses pass without a word.
    if "forms" in given:
        held = given["forms"][0]
        for args, status_wanted, written, message in [
            (["--ledger-job", "other"], 0, True, "held by job 'forms'"),
            (["--ledger-job", "other", "--strict"], 2, False, "held by job 'forms'"),
            (["--ledger-job", "forms"], 0, True, None),
        ]:
            output = "check-%d.pdf" % len(args)
            status, out, err = run(stamp, "notes.pdf", "-o", output, "--no-check", "--ledger", db,
                                   "--address", held, *args)
            what = "--address %s %s" % (held, " ".join(args))
            check(status == status_wanted and os.path.exists(output) == written,
                  "%s: exit %d, written %s (%d: %s)" % (what, status_wanted, written, status, err))
            if message:
                check(message in err, "%s: says '%s' (%s)" % (what, message, err))
            else:
                check("Warning" not in err, "%s: no warning (%s)" % (what, err))
            printed = [h for h in lookup(db, held) if h["printed"] and h["file"] == output]
            check(bool(printed) == written, "%s: recorded only when written: %s" % (what, printed))

    # Options that do not go together.
    for args, message in [
        (["--allocate", "j"], "--allocate needs --ledger"),
        (["--ledger", db, "--allocate", "j", "--address", "1.0.0.0"], "one of --address"),
        (["--ledger", db, "--address", "1.0.0.0", "--template", "A4"], "--template needs --allocate"),
        (["--ledger", db, "--allocate", "j", "--template", "A4", "--segment", "3"], "either --template"),
        (["--ledger", db, "--allocate", "j", "--ledger-job", "k"], "leave out --ledger-job"),
        (["--ledger", db, "--allocate", "j", "--segment", "-1"], "--segment is"),
        (["--ledger", db, "--allocate", "j", "--template", "no-such-template"], "nothing written"),
    ]:
        status, out, err = run(stamp, "notes.pdf", "-o", "bad.pdf", "--no-check", *args)
        check(status == 2 and message in err and not os.path.exists("bad.pdf"),
              "%s: exit 2 with '%s' (%d: %s)" % (" ".join(args), message, status, err))
    status, out, err = run(stamp, "notes.pdf", "-o", "bad.pdf", "--no-check", "--ledger", "form.pdf",
                           "--allocate", "j")
    check(status == 2 and not os.path.exists("bad.pdf"), "a foreign file as ledger: exit 2 (%s)" % err)

if failures:
    print("%d failures" % len(failures))
    sys.exit(1)
print("stamp_ledger: all passed")
