#!/usr/bin/env bash
# PDF and page images side by side, on the same documents in one run:
#   - the direct PDF writer against the Ghostscript route, for 1, 10 and 200 full-pattern A4 pages, with
#     and without light visible content on every page;
#   - page images (-x, 300 dpi) on one Ghostscript process against all cores;
#   - the dot fonts -d2 and -d3 and the black-and-white mode -pbw per page, against -d1 and against cp of
#     the same bytes;
#   - peak memory of the engine process for 10 and 1000 pages and for one A0 page; A0 against A4 per cell.
# Compared commands run alternately, round by round (bench/alternate.py), and the figures are medians
# (with the least where it says so); CPU figures of -pbw leave Ghostscript's own time out (bench/gs-timed).
#   bash bench/pdf_speed.sh [pages]        (BUILD_DIR names the build directory, default build;
#                                           pages: the largest document, default 200)
set -euo pipefail
cd "$(dirname "$0")/.."
bench_dir=$PWD/bench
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

bench=$bench_dir
# Runs the named commands alternately (runs rounds) and prints, per name, "median least" of one field
# (wall, cpu, engine or rss_kb) of bench/alternate.py's JSON.
alternate() { # runs field name=command...
  local runs=$1 field=$2
  shift 2
  python3 "$bench/alternate.py" --runs "$runs" --gs-log "$work/gs.log" --json "$@" |
    python3 -c "import json, sys; d = json.load(sys.stdin)
for name, s in d.items(): print(name, s['$field']['median'], s['$field']['least'])"
}
field_of() { awk -v n="$2" -v k="$3" '$1 == n {print $k}' <<<"$1"; } # results name column(2 median, 3 least)
export GS_TIME_LOG="$work/gs.log" GS_PROGRAM="${DOTRA_GS:-gs}"
export DOTRA_GS="$bench/gs-timed"  # Ghostscript's CPU time is logged, so the engine's own can be told

echo "== PDF: direct writer vs Ghostscript route ($cores cores)"
for light in pattern light; do
  for n in 1 10 "$big"; do
    make_doc "$n" "$light" "$work/doc.xml"
    runs=3
    [ "$n" -gt 10 ] && runs=1
    r=$(alternate "$runs" wall "direct=$dotra -q -i $work/doc.xml -o $work/direct.pdf" \
      "gs=$dotra -q -i $work/doc.xml -o $work/gs.pdf --pdfwriter ghostscript")
    d=$(field_of "$r" direct 2)
    g=$(field_of "$r" gs 2)
    awk -v n="$n" -v l="$light" -v d="$d" -v g="$g" -v sd="$(stat -c %s "$work/direct.pdf")" \
        -v sg="$(stat -c %s "$work/gs.pdf")" -v runs="$runs" 'BEGIN {
      printf "%-8s %4d pages: direct %7.3f s (%5.1f MB), ghostscript %7.3f s (%5.1f MB): %6.1f x (median of %d alternated)\n",
             l, n, d, sd / 1e6, g, sg / 1e6, g / d, runs }'
  done
done

echo "== page images, -x at 300 dpi"
n=$((cores * 2))
make_doc "$n" light "$work/img.xml"
mkdir -p "$work/img1" "$work/imgn"
r=$(alternate 1 wall "serial=$dotra -q -d1 -i $work/img.xml -o $work/img.ps -x $work/m1.xml -t $work/img1 -r300 --gsworkers 1" \
  "parallel=$dotra -q -d1 -i $work/img.xml -o $work/img.ps -x $work/mn.xml -t $work/imgn -r300")
s=$(field_of "$r" serial 2)
p=$(field_of "$r" parallel 2)
same=identical
diff -rq "$work/img1" "$work/imgn" >/dev/null || same=DIFFERENT
awk -v n="$n" -v s="$s" -v p="$p" -v c="$cores" -v same="$same" 'BEGIN {
  printf "%d pages: serial %.2f s (%.3f s/page), parallel %.2f s on %d cores: %.2f x serial / cores (goal <= 1.5), images %s\n",
         n, s, s / n, p, c, p / (s / c), same }'

echo "== dot fonts per page against -d1 and cp of the same bytes (CPU time, median / least of 9 alternated)"
make_doc "$big" pattern "$work/fonts.xml"
for r in 1 2 3; do "$dotra" -q -d$r -i "$work/fonts.xml" -o "$work/d$r.ps" 2>/dev/null; done
r=$(alternate 9 cpu "d0=$dotra -q -d0 -i $work/fonts.xml -o $work/r0.ps" \
  "d1=$dotra -q -d1 -i $work/fonts.xml -o $work/r1.ps" "d2=$dotra -q -d2 -i $work/fonts.xml -o $work/r2.ps" \
  "d3=$dotra -q -d3 -i $work/fonts.xml -o $work/r3.ps" "cp1=cp $work/d1.ps $work/c1.ps" \
  "cp2=cp $work/d2.ps $work/c2.ps" "cp3=cp $work/d3.ps $work/c3.ps")
for k in 1 2 3; do
  awk -v k="$k" -v n="$big" -v b="$(stat -c %s "$work/d$k.ps")" -v t="$(field_of "$r" d$k 2)" -v tl="$(field_of "$r" d$k 3)" \
      -v d1="$(field_of "$r" d1 2)" -v d0="$(field_of "$r" d0 2)" -v c="$(field_of "$r" cp$k 2)" 'BEGIN {
    printf "-d%d: %.3f ms/page (least %.3f), %d bytes/page; vs -d1 %.2f (goal <= 1); vs its floor (-d0 run + cp of its bytes) %.2f; vs cp %.1f\n",
           k, 1000 * t / n, 1000 * tl / n, b / n, t / d1, t / (d0 + c), t / c }'
done
# -pbw: the engine's CPU time without Ghostscript's, per page from the difference of two document sizes
# (the start-up and the fixed cost of the Ghostscript run cancel out).
small=10
large=$((big < 40 ? 40 : big))
make_doc "$small" light "$work/bw_small.xml"
make_doc "$large" light "$work/bw_large.xml"
r=$(alternate 5 engine "bws=$dotra -q -pbw -i $work/bw_small.xml -o $work/bws.ps" \
  "bwl=$dotra -q -pbw -i $work/bw_large.xml -o $work/bwl.ps" \
  "d1s=$dotra -q -d1 -i $work/bw_small.xml -o $work/d1s.ps" "d1l=$dotra -q -d1 -i $work/bw_large.xml -o $work/d1l.ps")
awk -v a="$(field_of "$r" bws 2)" -v b="$(field_of "$r" bwl 2)" -v al="$(field_of "$r" bws 3)" -v bl="$(field_of "$r" bwl 3)" \
    -v c="$(field_of "$r" d1s 2)" -v d="$(field_of "$r" d1l 2)" -v s="$small" -v l="$large" 'BEGIN {
  printf "-pbw: %.2f ms/page engine CPU without Ghostscript (least %.2f; %d vs %d pages, goal <= 3), -d1 %.2f ms/page\n",
         1000 * (b - a) / (l - s), 1000 * (bl - al) / (l - s), l, s, 1000 * (d - c) / (l - s) }'

echo "== peak memory of the engine process (-d1, PostScript; light content, direct PDF)"
make_doc 10 pattern "$work/ten.xml"
make_doc 1000 pattern "$work/thousand.xml"
make_doc 1 pattern "$work/a0.xml"
sed -i 's|<page |<page width="841mm" height="1189mm" |; s|width="210mm" height="297mm"|width="841mm" height="1189mm"|' "$work/a0.xml"
make_doc 10 light "$work/ten_light.xml"
make_doc 1000 light "$work/thousand_light.xml"
r=$(alternate 1 rss_kb "ten=$dotra -q -d1 -i $work/ten.xml -o $work/rss.ps" "thousand=$dotra -q -d1 -i $work/thousand.xml -o $work/rss.ps" \
  "a0=$dotra -q -d1 -i $work/a0.xml -o $work/rss.ps" "ten_light=$dotra -q -i $work/ten_light.xml -o $work/rss.pdf" \
  "thousand_light=$dotra -q -i $work/thousand_light.xml -o $work/rss.pdf")
awk -v a="$(field_of "$r" ten 2)" -v b="$(field_of "$r" thousand 2)" -v c="$(field_of "$r" a0 2)" \
    -v la="$(field_of "$r" ten_light 2)" -v lb="$(field_of "$r" thousand_light 2)" 'BEGIN {
  printf "PostScript: 10 pages %d kB, 1000 pages %d kB (%+.1f %%), one A0 page %d kB\n", a, b, 100 * (b - a) / a, c
  printf "direct PDF, light content: 10 pages %d kB, 1000 pages %d kB (%+.1f %%)\n", la, lb, 100 * (lb - la) / la }'

echo "== A0 against A4 per grid cell (-d1, CPU time, median / least of 9 alternated)"
make_doc 64 pattern "$work/a4x64.xml"
make_doc 4 pattern "$work/a0x4.xml"
sed -i 's|<page |<page width="841mm" height="1189mm" |; s|width="210mm" height="297mm"|width="841mm" height="1189mm"|' "$work/a0x4.xml"
r=$(alternate 9 cpu "a4=$dotra -q -d1 -i $work/a4x64.xml -o $work/a4.ps" "a0=$dotra -q -d1 -i $work/a0x4.xml -o $work/a0.ps")
# grid cells: A4 701 x 991, A0 2804 x 3964
awk -v a="$(field_of "$r" a4 2)" -v b="$(field_of "$r" a0 2)" -v al="$(field_of "$r" a4 3)" -v bl="$(field_of "$r" a0 3)" 'BEGIN {
  ca = 64 * 701 * 991; cb = 4 * 2804 * 3964
  printf "64 A4 pages %.3f s, 4 A0 pages %.3f s: A0 per cell %.2f x A4 (least %.2f; goal <= 1.2)\n",
         a, b, (b / cb) / (a / ca), (bl / cb) / (al / ca) }'
