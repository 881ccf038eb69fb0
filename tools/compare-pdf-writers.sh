#!/usr/bin/env bash
# Makes every example (examples/*.xml) into PDF with both writers of one dotra program, the direct
# writer and --pdfwriter ghostscript, with the renderers -d1, -d2, -d3 and -pbw, and compares them: both
# succeed or fail alike, both pass qpdf --check, have the same pages, and every page looks the same
# (the ink of every block of about 1 mm at 150 dpi within a column of dots). The direct writer draws the
# dots of -d2 and -d3 one per glyph, as -d1 does; Ghostscript rasterises the two- and three-dot glyphs of
# the PostScript font as whole cached bitmaps, which changes the ink of a page by a few per cent. So the
# direct -d2/-d3 pages are compared block by block with Ghostscript's -d1 pages, and their total ink with
# Ghostscript's -d2/-d3 pages within 5 % (dots of one or two pixels at 150 dpi). Which dots they carry,
# read as a pen reads them, is the engine read-back test's.
#
#   tools/compare-pdf-writers.sh [DOTRA]     (a dotra program or build directory, default build)
#
# Exits 0 when everything matches, 1 when anything differs, 2 on wrong use.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
target=${1:-$root/build}
if [[ -d $target ]]; then dotra=$(cd "$target" && pwd)/lib/dotra/dotra; else dotra=$(cd "$(dirname "$target")" && pwd)/$(basename "$target"); fi
[[ -x $dotra ]] || { echo "$0: no dotra program at $dotra" >&2; exit 2; }
export DOTRAHOME=${DOTRAHOME:-$root/}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Blocks of 6 x 6 pixels whose mean grey differs by more than 32, of all blocks, for two PGM files.
compare_pgm() {
  python3 - "$@" <<'PY'
import sys
def read(path):
    data = open(path, 'rb').read()
    fields, at = [], 0
    while len(fields) < 4:
        while data[at:at + 1].isspace(): at += 1
        if data[at:at + 1] == b'#':
            at = data.index(b'\n', at) + 1
            continue
        end = at
        while not data[end:end + 1].isspace(): end += 1
        fields.append(data[at:end]); at = end
    return int(fields[1]), int(fields[2]), data[at + 1:]
(w, h, a), (w2, h2, b) = read(sys.argv[1]), read(sys.argv[2])
if (w, h) != (w2, h2):
    print("size %dx%d vs %dx%d" % (w, h, w2, h2)); sys.exit(1)
block, blocks, unequal = 6, 0, 0
for by in range(0, h - block + 1, block):
    for bx in range(0, w - block + 1, block):
        sa = sum(sum(a[y * w + bx:y * w + bx + block]) for y in range(by, by + block))
        sb = sum(sum(b[y * w + bx:y * w + bx + block]) for y in range(by, by + block))
        blocks += 1
        unequal += abs(sa - sb) > 32 * block * block
ink_a = sum(1 for v in a if v < 128)
ink_b = sum(1 for v in b if v < 128)
if len(sys.argv) > 3:
    c = read(sys.argv[3])[2]
    ink_c = sum(1 for v in c if v < 128)
    if abs(ink_a - ink_c) > 0.05 * max(ink_c, 1):
        print("ink %d vs %d" % (ink_a, ink_c)); sys.exit(1)
print("%d of %d blocks differ" % (unequal, blocks))
sys.exit(0 if unequal <= blocks // 100 else 1)
PY
}

status=0
for input in "$root"/examples/*.xml; do
  name=$(basename "$input" .xml)
  for switch in -d1 -d2 -d3 -pbw; do
    dir="$work/$name$switch"
    mkdir -p "$dir/direct" "$dir/gs" "$dir/gs1"
    a=$(cd "$dir/direct" && "$dotra" -q -i "$input" -o out.pdf "$switch" >/dev/null 2>&1; echo $?)
    b=$(cd "$dir/gs" && "$dotra" -q -i "$input" -o out.pdf "$switch" --pdfwriter ghostscript >/dev/null 2>&1; echo $?)
    what="$name $switch"
    if [[ $a != "$b" ]]; then echo "DIFFERS  $what: exit code $a direct, $b ghostscript"; status=1; continue; fi
    if [[ $a != 0 ]]; then echo "same     $what: both fail with $a"; continue; fi
    ok=1
    for side in direct gs; do
      qpdf --check "$dir/$side/out.pdf" >/dev/null 2>&1 || { echo "DIFFERS  $what: qpdf --check fails for $side"; ok=0; }
    done
    multi=0
    if [[ $switch == -d2 || $switch == -d3 ]]; then
      multi=1
      (cd "$dir/gs1" && "$dotra" -q -i "$input" -o out.pdf -d1 --pdfwriter ghostscript >/dev/null 2>&1)
    fi
    pa=$(qpdf --show-npages "$dir/direct/out.pdf" 2>/dev/null) pb=$(qpdf --show-npages "$dir/gs/out.pdf" 2>/dev/null)
    if [[ $pa != "$pb" ]]; then echo "DIFFERS  $what: $pa pages direct, $pb ghostscript"; status=1; continue; fi
    for ((p = 1; p <= pa; p++)); do
      for side in direct gs gs1; do
        [[ $side == gs1 && $multi == 0 ]] && continue
        gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pgmraw -r150 -dFirstPage=$p -dLastPage=$p \
          -sOutputFile="$dir/$side-$p.pgm" "$dir/$side/out.pdf" >/dev/null 2>&1
      done
      if [[ $multi == 1 ]]; then
        result=$(compare_pgm "$dir/direct-$p.pgm" "$dir/gs1-$p.pgm" "$dir/gs-$p.pgm")
      else
        result=$(compare_pgm "$dir/direct-$p.pgm" "$dir/gs-$p.pgm")
      fi || { echo "DIFFERS  $what page $p: $result"; ok=0; }
    done
    if [[ $ok == 1 ]]; then echo "same     $what: $pa pages"; else status=1; fi
  done
done
if [[ $status -eq 0 ]]; then echo "both PDF writers agree on every example"; else echo "the PDF writers differ"; fi
exit $status
