#!/usr/bin/env bash
# Speed of dotra-verify against its floors, on the same files in one run (bench/alternate.py: the
# compared commands alternate round by round; medians and least):
#   - one A4 page at 600 dpi as a grey PNG (Ghostscript's pnggray, without anti-aliasing): dotra-verify
#     against just decoding the PNG (bench/png_decode); goal <= 3 x;
#   - a PDF of 20 A4 pages: dotra-verify (pages read on all cores while Ghostscript renders the next,
#     and with --jobs 1) against Ghostscript rendering it alone at the same resolution, device and
#     anti-aliasing; goal <= 1.5 x.
#   bash bench/verify_speed.sh [runs]     (BUILD_DIR names the build directory, default build; OLD_VERIFY
#                                          names another dotra-verify to compare, e.g. of the old code)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
root=$PWD
dotra="$root/$build/lib/dotra/dotra" verify="$root/$build/verify/dotra-verify" decode="$root/$build/bench/png_decode"
for p in "$dotra" "$verify" "$decode"; do
  [ -x "$p" ] || { echo "verify_speed: build $p first" >&2; exit 1; }
done
runs=${1:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export DOTRAHOME=$root

# n A4 pages, each one pattern area over the whole page, for a 600 dpi printer (-l).
{
  echo '<?xml version="1.0"?>'
  echo '<dotra version="1.67" title="verify speed">'
  for ((i = 0; i < 20; i++)); do
    echo "<page pageaddr=\"0.0.$((i / 2)).$((i % 2))\"><pattern x=\"0\" y=\"0\" width=\"210mm\" height=\"297mm\" patx=\"$((i % 2 * 700))\" paty=\"$((i / 2 * 990))\"/></page>"
  done
  echo '</dotra>'
} >"$work/doc.xml"
"$dotra" -q -l -i "$work/doc.xml" -o "$work/doc.pdf"
gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pnggray -r600 -dTextAlphaBits=1 -dGraphicsAlphaBits=1 \
  -dFirstPage=1 -dLastPage=1 -sOutputFile="$work/page.png" "$work/doc.pdf"
old=()
echo "== one A4 page, 600 dpi grey PNG ($(stat -c %s "$work/page.png") bytes), $runs rounds"
[ -n "${OLD_VERIFY:-}" ] && old=("old=$OLD_VERIFY --min-rate 0 $work/page.png")
python3 bench/alternate.py --runs "$runs" "png_decode=$decode $work/page.png" \
  "verify=$verify --no-progress --min-rate 0 $work/page.png" "${old[@]}" | tee "$work/page.txt"
awk '$1 == "png_decode" {d = $3; dl = $6} $1 == "verify" {v = $3; vl = $6}
  END {printf "verify / png_decode: %.2f x (least %.2f x; goal <= 3)\n", v / d, vl / dl}' FS='[ ()]+' "$work/page.txt"

echo "== 20 A4 pages, PDF at 600 dpi, $(nproc) cores, $runs rounds"
[ -n "${OLD_VERIFY:-}" ] && old=("old=$OLD_VERIFY --min-rate 0 $work/doc.pdf")
python3 bench/alternate.py --runs "$runs" \
  "gs=gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pamcmyk32 -r600 -dGraphicsAlphaBits=1 -dTextAlphaBits=1 -sOutputFile=/dev/null $work/doc.pdf" \
  "verify=$verify --no-progress --min-rate 0 $work/doc.pdf" "verify_jobs1=$verify --no-progress --min-rate 0 --jobs 1 $work/doc.pdf" \
  "${old[@]}" | tee "$work/doc.txt"
awk '$1 == "gs" {g = $3; gl = $6} $1 == "verify" {v = $3; vl = $6}
  END {printf "verify / gs: %.2f x (least %.2f x; goal <= 1.5)\n", v / g, vl / gl}' FS='[ ()]+' "$work/doc.txt"
