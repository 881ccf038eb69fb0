#!/usr/bin/env bash
# dotra-stamp side by side with writing its output's bytes, on the same documents in one run:
#   - stamping pattern only (--no-check) an n-page A4 design made by Ghostscript's pdfwrite, against
#     cp of the stamped file (the time of writing its bytes); runs alternate (bench/alternate.py), median
#     and least of CPU and wall time reported;
#   - peak memory for 10, n / 10 and n pages;
#   - the ink check alone on one Ghostscript process and on all cores.
#   bash bench/stamp_speed.sh [pages] [runs]   (BUILD_DIR names the build directory, default build;
#                                               pages default 1000, runs default 5)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
stamp="$(pwd)/$build/stamp/dotra-stamp"
bench="$(pwd)/bench"
[ -x "$stamp" ] || { echo "stamp_speed: build $stamp first" >&2; exit 1; }
pages=${1:-1000}
runs=${2:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export DOTRAHOME=$PWD
cd "$work"

design() { # n out: n A4 pages with a heading and a frame
  {
    echo '%!PS'
    echo '<< /PageSize [595.276 841.89] >> setpagedevice /Helvetica findfont 14 scalefont setfont'
    echo "1 1 $1 { /n exch def 72 800 moveto (Form page ) show n 6 string cvs show"
    echo '0 0 1 setrgbcolor 60 60 475 700 rectstroke 0 setgray showpage } for'
  } >design.ps
  gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -sOutputFile="$2" design.ps
}

now() { date +%s.%N; }
seconds() {
  local t0 t1
  t0=$(now)
  "$@" >/dev/null 2>&1
  t1=$(now)
  awk -v a="$t0" -v b="$t1" 'BEGIN {printf "%.3f", b - a}'
}
peak_kb() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; }

design "$pages" in.pdf
"$stamp" in.pdf -o out.pdf --address 1.0.0.0 --no-check -q
cp out.pdf copy.pdf
bytes=$(stat -c %s out.pdf)
echo "== $pages pages: stamp (pattern only) vs cp of its $bytes bytes, $runs runs alternating"
# Both replace a file of the same size, as a stamp run again over its output does.
python3 "$bench/alternate.py" --runs "$runs" --json "stamp=$stamp in.pdf -o out.pdf --address 1.0.0.0 --no-check -q" \
  "cp=cp out.pdf copy.pdf" >times.json
python3 - times.json <<'PY'
import json, sys
s = json.load(open(sys.argv[1]))
for kind in ("cpu", "wall"):
    a, b = s["stamp"][kind], s["cp"][kind]
    print("%s: stamp median %.3f s, least %.3f s; cp median %.3f s, least %.3f s; ratio median %.2f, least %.2f (goal <= 3)"
          % (kind, a["median"], a["least"], b["median"], b["least"], a["median"] / b["median"], a["least"] / b["least"]))
PY
rm -f copy.pdf

echo "== peak memory (pattern only)"
small=$((pages / 10 > 0 ? pages / 10 : 1))
design "$small" small.pdf
design 10 ten.pdf
echo "10 pages: $(peak_kb "$stamp" ten.pdf -o ten-out.pdf --address 1.0.0.0 --no-check -q) kB;" \
  "$small pages: $(peak_kb "$stamp" small.pdf -o small-out.pdf --address 1.0.0.0 --no-check -q) kB;" \
  "$pages pages: $(peak_kb "$stamp" in.pdf -o out.pdf --address 1.0.0.0 --no-check -q) kB"

echo "== ink check of $small pages (no output kept)"
one=$(seconds "$stamp" small.pdf -o small-out.pdf --address 1.0.0.0 --jobs 1 -q)
all=$(seconds "$stamp" small.pdf -o small-out.pdf --address 1.0.0.0 --jobs "$(nproc)" -q)
base=$(seconds "$stamp" small.pdf -o small-out.pdf --address 1.0.0.0 --no-check -q)
echo "check + stamp: 1 process $one s, $(nproc) processes $all s; stamp alone $base s"
