#!/usr/bin/env bash
# Parse cost against input size for the shapes that used to cost the square of their size: deep nesting
# of table cells, and one very large attribute. Each shape is run at size n and 4n; linear cost gives a
# time ratio near 4 (a square would give 16). The runs alternate, and the start-up of an empty document is
# taken off both sizes.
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

echo '<dotra version="1.67"></dotra>' >"$work/empty.xml"

# Runs the empty document and both sizes alternately, 9 rounds, and takes the start-up (the empty
# document's median) off each: the parse time of n against 4n.
report() {  # name small large make
  local name=$1 small=$2 large=$3 make=$4
  "$make" "$small" >"$work/small.xml"
  "$make" "$large" >"$work/large.xml"
  python3 bench/alternate.py --runs 9 --json "empty=$dotra -q -i $work/empty.xml -o $work/out.ps" \
    "small=$dotra -q -i $work/small.xml -o $work/out.ps" "large=$dotra -q -i $work/large.xml -o $work/out.ps" |
    python3 -c "import json, sys
name, s, l = sys.argv[1:]
d = json.load(sys.stdin)
e = d['empty']['wall']['median']
a = d['small']['wall']['median'] - e
b = d['large']['wall']['median'] - e
print(f'{name:<24} n={s:<7} {a:7.3f} s   4n={l:<7} {b:7.3f} s   ratio {b / max(a, 1e-6):5.1f}   (start-up {e:.3f} s taken off, medians of 9)')" \
    "$name" "$small" "$large"
}

report "nested td (elements)" 2400 9600 nested_cells
report "one attribute (MB)" 8 32 large_attribute
