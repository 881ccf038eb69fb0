#!/usr/bin/env bash
# Speed and memory of whole documents: dotra on many full-pattern A4 pages, side by side with copying a
# file of the same size, bytes per page for the one-, two- and three-dot fonts, and the peak memory of a
# long document against a short one.
#   bash bench/page_speed.sh [pages]        (BUILD_DIR names the build directory, default build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
dotra="$build/lib/dotra/dotra"
[ -x "$dotra" ] || { echo "page_speed: build $dotra first (cmake --build $build --target dotra)" >&2; exit 1; }
pages=${1:-200}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export DOTRAHOME=$PWD

# A document of n A4 pages, each one pattern area over the whole page, page addresses of segment 0.
make_doc() {
  local n=$1 out=$2
  {
    echo '<?xml version="1.0"?>'
    echo '<dotra version="1.67" title="page speed">'
    for ((i = 0; i < n; i++)); do
      echo "<page pageaddr=\"0.0.$((i / 2)).$((i % 2))\"><pattern x=\"0\" y=\"0\" width=\"210mm\" height=\"297mm\" patx=\"$((i % 2 * 700))\" paty=\"$((i / 2 * 990))\"/></page>"
    done
    echo '</dotra>'
  } >"$out"
}

now() { date +%s.%N; }

# Seconds of the median of five runs of a command writing the file $out (removed before each run).
median_seconds() {
  local out=$1
  shift
  local times=()
  for _ in 1 2 3 4 5; do
    rm -f "$out"
    local t0 t1
    t0=$(now)
    "$@"
    t1=$(now)
    times+=("$(awk -v a="$t0" -v b="$t1" 'BEGIN {printf "%.6f", b - a}')")
  done
  printf '%s\n' "${times[@]}" | sort -g | sed -n 3p
}

make_doc "$pages" "$work/doc.xml"
"$dotra" -q -d1 -i "$work/doc.xml" -o "$work/out.ps"
size=$(stat -c %s "$work/out.ps")
d=$(median_seconds "$work/run.ps" "$dotra" -q -d1 -i "$work/doc.xml" -o "$work/run.ps")
c=$(median_seconds "$work/copy.ps" cp "$work/out.ps" "$work/copy.ps")
awk -v d="$d" -v c="$c" -v n="$pages" -v s="$size" 'BEGIN {
  printf "renderer 1, %d A4 pages, %.1f MB: dotra %.3f s (%.2f ms/page), cp %.3f s, ratio %.2f (median of 5)\n",
         n, s / 1e6, d, 1000 * d / n, c, d / c }'

for renderer in 1 2 3; do
  "$dotra" -q -d$renderer -i "$work/doc.xml" -o "$work/r.ps"
  echo "renderer $renderer: $(( $(stat -c %s "$work/r.ps") / pages )) bytes per page"
done

peak_kb() {
  /usr/bin/time -v "$dotra" -q -d1 -i "$1" -o "$work/rss.ps" 2>&1 >/dev/null | awk '/Maximum resident/ {print $6}'
}
make_doc 10 "$work/ten.xml"
make_doc 1000 "$work/thousand.xml"
ten=$(peak_kb "$work/ten.xml")
thousand=$(peak_kb "$work/thousand.xml")
awk -v a="$ten" -v b="$thousand" 'BEGIN {
  printf "peak RSS: 10 pages %d kB, 1000 pages %d kB (%+.1f %%)\n", a, b, 100 * (b - a) / a }'
