#!/usr/bin/env bash
# Parse cost against input size for the shapes that used to cost the square of their size: deep nesting
# of table cells, and one very large attribute. Each shape is run at size n and 4n; linear cost gives a
# time ratio near 4 (a square would give 16).
#   bash bench/input_scaling.sh   (BUILD_DIR names the build directory, default build; DOTRA a dotra program)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
dotra="${DOTRA:-$build/lib/dotra/dotra}"
[ -x "$dotra" ] || { echo "input_scaling: build $dotra first (cmake --build $build --target dotra)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export DOTRAHOME=$PWD

nested_cells() {  # n nested td inside one table row
  python3 -c "import sys; n=int(sys.argv[1]); sys.stdout.write('<dotra version=\"1.67\"><table xgrid=\"1\" ygrid=\"1\"><tr>' + '<td>' * n + '</td>' * n + '</tr></table></dotra>')" "$1"
}
large_attribute() {  # one postscript element whose data is n MB
  python3 -c "import sys; n=int(sys.argv[1]) << 20; sys.stdout.write('<dotra version=\"1.67\"><postscript data=\"' + '%' * n + '\"/></dotra>')" "$1"
}

seconds() {  # seconds of one run of dotra on file $1
  python3 - "$dotra" "$1" "$work/out.ps" <<'PY'
import subprocess, sys, time
start = time.monotonic()
if subprocess.run([sys.argv[1], "-i", sys.argv[2], "-o", sys.argv[3], "-q"], capture_output=True).returncode:
    sys.exit("input_scaling: dotra failed on " + sys.argv[2])
print(f"{time.monotonic() - start:.3f}")
PY
}

report() {  # name small large make
  local name=$1 small=$2 large=$3 make=$4
  "$make" "$small" >"$work/small.xml"
  "$make" "$large" >"$work/large.xml"
  local a b
  a=$(seconds "$work/small.xml")
  b=$(seconds "$work/large.xml")
  python3 -c "import sys; n, s, a, l, b = sys.argv[1:]; print(f'{n:<24} n={s:<7} {float(a):7.3f} s   4n={l:<7} {float(b):7.3f} s   ratio {float(b) / max(float(a), 1e-6):5.1f}')" \
    "$name" "$small" "$a" "$large" "$b"
}

report "nested td (elements)" 2400 9600 nested_cells
report "one attribute (MB)" 8 32 large_attribute
