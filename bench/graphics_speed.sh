#!/usr/bin/env bash
# Engine time of page graphics: one A4 page with 1000 text lines and 1000 pen strokes of 200 samples
# each, side by side with the same page without them (both with no dots, -d0, so that only the graphics
# differ), median of five runs each: wall-clock time and the CPU time (user + system, less disturbed by
# other work on the machine).
#   bash bench/graphics_speed.sh [lines] [strokes] [samples]   (BUILD_DIR names the build, default build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
dotra="$build/lib/dotra/dotra"
[ -x "$dotra" ] || { echo "graphics_speed: build $dotra first (cmake --build $build --target dotra)" >&2; exit 1; }
lines=${1:-1000} strokes=${2:-1000} samples=${3:-200}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export DOTRAHOME=$PWD

make_doc() {
  local with=$1 out=$2
  awk -v with="$with" -v lines="$lines" -v strokes="$strokes" -v samples="$samples" 'BEGIN {
    print "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    print "<dotra version=\"1.67\" title=\"graphics speed\"><page pageaddr=\"0.0.0.0\">"
    if (with) {
      for (i = 0; i < lines; i++)
        printf "<text x=\"%.1fmm\" y=\"%.1fmm\" size=\"6pt\" text=\"Line %d of the speed page, with some words\"/>\n",
               10 + (i % 4) * 48, 290 - int(i / 4) % 250 * 1.1, i
      srand(7)
      for (s = 0; s < strokes; s++) {
        printf "<stroke coords=\""
        x = 10 + rand() * 150; y = 20 + rand() * 250
        for (k = 0; k < samples; k++) {
          printf "%s%.2fmm %.2fmm %d", (k ? " " : ""), x + k * 0.2, y + 5 * sin(k / 10.0), 30 + (k * 7) % 97
        }
        print "\"/>"
      }
    }
    print "</page></dotra>"
  }' >"$out"
}

# "wall cpu" seconds of the median run (by wall-clock time) of five.
median_seconds() {
  for _ in 1 2 3 4 5; do
    /usr/bin/time -f "%e %U %S" "$@" 2>&1 >/dev/null | tail -1
  done | awk '{print $1, $2 + $3}' | sort -g | sed -n 3p
}

make_doc 1 "$work/with.xml"
make_doc 0 "$work/without.xml"
"$dotra" -q -d0 -i "$work/with.xml" -o "$work/with.ps"
size=$(stat -c %s "$work/with.ps")
w=$(median_seconds "$dotra" -q -d0 -i "$work/with.xml" -o "$work/with.ps")
b=$(median_seconds "$dotra" -q -d0 -i "$work/without.xml" -o "$work/without.ps")
awk -v w="$w" -v b="$b" -v l="$lines" -v s="$strokes" -v n="$samples" -v size="$size" 'BEGIN {
  split(w, W, " "); split(b, B, " ")
  printf "%d text lines + %d strokes of %d samples (%.1f MB of PostScript), median of 5:\n", l, s, n, size / 1e6
  printf "  wall %.0f ms against %.0f ms for the bare page: added %.0f ms\n", 1000 * W[1], 1000 * B[1], 1000 * (W[1] - B[1])
  printf "  cpu  %.0f ms against %.0f ms for the bare page: added %.0f ms\n", 1000 * W[2], 1000 * B[2], 1000 * (W[2] - B[2]) }'
