#!/usr/bin/env bash
# PDF and page images side by side, on the same documents in one run:
#   - the direct PDF writer against the Ghostscript route, for 1, 10 and 200 full-pattern A4 pages, with
#     and without light visible content on every page;
#   - page images (-x, 300 dpi) on one Ghostscript process against all cores;
#   - the dot fonts -d2 and -d3 and the black-and-white mode -pbw per page, against -d1 and against cp of
#     the same bytes;
#   - peak memory for 10 and 1000 pages and for one A0 page.
#   bash bench/pdf_speed.sh [pages]        (BUILD_DIR names the build directory, default build;
#                                           pages: the largest document, default 200)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
dotra="$(pwd)/$build/lib/dotra/dotra"
[ -x "$dotra" ] || { echo "pdf_speed: build $dotra first (cmake --build $build --target dotra)" >&2; exit 1; }
big=${1:-200}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export DOTRAHOME=$PWD
cd "$work"  # the engine's temporary PostScript and the layout images go to the working directory
cores=$(nproc)

# n A4 pages, each covered by one pattern area; with "light", a pale rectangle and a line of text.
make_doc() {
  local n=$1 light=$2 out=$3 size=${4:-}
  {
    echo '<?xml version="1.0"?>'
    echo '<dotra version="1.67" title="pdf speed">'
    for ((i = 0; i < n; i++)); do
      echo -n "<page $size pageaddr=\"0.0.$((i / 2)).$((i % 2))\">"
      [ "$light" = light ] && echo -n '<postscript data="0.85 setgray 72 600 300 120 rectfill 0 setgray /Helvetica findfont 14 scalefont setfont 80 560 moveto (Notes) show"/>'
      echo "<pattern x=\"0\" y=\"0\" width=\"210mm\" height=\"297mm\" patx=\"$((i % 2 * 700))\" paty=\"$((i / 2 * 990))\"/></page>"
    done
    echo '</dotra>'
  } >"$out"
}

now() { date +%s.%N; }
seconds() { # command...: wall seconds of one run
  local t0 t1
  t0=$(now)
  "$@" >/dev/null 2>&1
  t1=$(now)
  awk -v a="$t0" -v b="$t1" 'BEGIN {printf "%.3f", b - a}'
}
best_of() { # n command...: the fastest of n runs
  local n=$1 best=""
  shift
  for ((k = 0; k < n; k++)); do
    local t
    t=$(seconds "$@")
    if [ -z "$best" ] || awk -v a="$t" -v b="$best" 'BEGIN {exit !(a < b)}'; then best=$t; fi
  done
  echo "$best"
}

echo "== PDF: direct writer vs Ghostscript route ($cores cores)"
for light in pattern light; do
  for n in 1 10 "$big"; do
    make_doc "$n" "$light" "$work/doc.xml"
    runs=3
    [ "$n" -gt 10 ] && runs=1
    d=$(best_of "$runs" "$dotra" -q -i "$work/doc.xml" -o "$work/direct.pdf")
    g=$(best_of "$runs" "$dotra" -q -i "$work/doc.xml" -o "$work/gs.pdf" --pdfwriter ghostscript)
    awk -v n="$n" -v l="$light" -v d="$d" -v g="$g" -v sd="$(stat -c %s "$work/direct.pdf")" \
        -v sg="$(stat -c %s "$work/gs.pdf")" 'BEGIN {
      printf "%-8s %4d pages: direct %7.3f s (%5.1f MB), ghostscript %7.3f s (%5.1f MB): %6.1f x\n",
             l, n, d, sd / 1e6, g, sg / 1e6, g / d }'
  done
done

echo "== page images, -x at 300 dpi"
n=$((cores * 2))
make_doc "$n" light "$work/img.xml"
mkdir -p "$work/img1" "$work/imgn"
s=$(seconds "$dotra" -q -d1 -i "$work/img.xml" -o "$work/img.ps" -x "$work/m1.xml" -t "$work/img1" -r300 --gsworkers 1)
p=$(seconds "$dotra" -q -d1 -i "$work/img.xml" -o "$work/img.ps" -x "$work/mn.xml" -t "$work/imgn" -r300)
same=identical
diff -rq "$work/img1" "$work/imgn" >/dev/null || same=DIFFERENT
awk -v n="$n" -v s="$s" -v p="$p" -v c="$cores" -v same="$same" 'BEGIN {
  printf "%d pages: serial %.2f s (%.3f s/page), parallel %.2f s on %d cores: %.2f x serial / cores (goal <= 1.5), images %s\n",
         n, s, s / n, p, c, p / (s / c), same }'

echo "== dot fonts per page against -d1 and cp of the same bytes"
make_doc "$big" pattern "$work/fonts.xml"
d0=$(best_of 3 "$dotra" -q -d0 -i "$work/fonts.xml" -o "$work/d0.ps")
for r in -d1 -d2 -d3; do
  t=$(best_of 3 "$dotra" -q "$r" -i "$work/fonts.xml" -o "$work/r.ps")
  bytes=$(stat -c %s "$work/r.ps")
  c=$(best_of 3 cp "$work/r.ps" "$work/copy.ps")
  [ "$r" = -d1 ] && d1=$t
  awk -v r="$r" -v t="$t" -v n="$big" -v b="$bytes" -v c="$c" -v d0="$d0" -v d1="$d1" 'BEGIN {
    printf "%s: %.3f ms/page, %d bytes/page; vs -d1 %.2f; vs its floor (-d0 run + cp of its bytes) %.2f (goal <= 2)\n",
           r, 1000 * t / n, b / n, t / d1, t / (d0 + c) }'
done
pages=$((big < 20 ? big : 20))
make_doc "$pages" light "$work/bw.xml"
t=$(best_of 3 "$dotra" -q -pbw -i bw.xml -o bw.ps)
d1=$(best_of 3 "$dotra" -q -d1 -i bw.xml -o d1.ps)
awk -v t="$t" -v d="$d1" -v n="$pages" 'BEGIN {
  printf "-pbw: %.1f ms/page (both passes, Ghostscript layout images included), -d1 %.2f ms/page\n", 1000 * t / n, 1000 * d / n }'

echo "== peak memory (-d1, PostScript)"
peak_kb() { /usr/bin/time -v "$dotra" -q -d1 -i "$1" -o "$work/rss.ps" 2>&1 >/dev/null | awk '/Maximum resident/ {print $6}'; }
make_doc 10 pattern "$work/ten.xml"
make_doc 1000 pattern "$work/thousand.xml"
make_doc 1 pattern "$work/a0.xml"
sed -i 's|<page |<page width="841mm" height="1189mm" |; s|width="210mm" height="297mm"|width="841mm" height="1189mm"|' "$work/a0.xml"
ten=$(peak_kb "$work/ten.xml")
thousand=$(peak_kb "$work/thousand.xml")
a0=$(peak_kb "$work/a0.xml")
awk -v a="$ten" -v b="$thousand" -v c="$a0" 'BEGIN {
  printf "10 pages %d kB, 1000 pages %d kB (%+.1f %%), one A0 page %d kB\n", a, b, 100 * (b - a) / a, c }'
