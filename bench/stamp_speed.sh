#!/usr/bin/env bash
# dotra-stamp side by side with writing its output's bytes, on the same documents in one run:
#   - stamping pattern only (--no-check) an n-page A4 design made by Ghostscript's pdfwrite, against
#     cp of the stamped file (the time of writing its bytes); runs alternate, median and least reported;
#   - peak memory for n / 10 and n pages;
#   - the ink check alone on one Ghostscript process and on all cores.
#   bash bench/stamp_speed.sh [pages] [runs]   (BUILD_DIR names the build directory, default build;
#                                               pages default 1000, runs default 5)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
stamp="$(pwd)/$build/stamp/dotra-stamp"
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
cpu_seconds() { # user + system seconds of one run (steadier than wall time on a shared machine)
  /usr/bin/time -f '%U %S' "$@" 2>&1 >/dev/null | tail -1 | awk '{printf "%.3f", $1 + $2}'
}
stats() { # values...: "median least"
  printf '%s\n' "$@" | sort -n | awk '{v[NR] = $1} END {printf "%.3f %.3f", (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2), v[1]}'
}
peak_kb() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; }

design "$pages" in.pdf
"$stamp" in.pdf -o out.pdf --address 1.0.0.0 --no-check -q
bytes=$(stat -c %s out.pdf)
echo "== $pages pages: stamp (pattern only) vs cp of its $bytes bytes, $runs runs alternating"
st=() cp_t=() st_cpu=() cp_cpu=()
for ((r = 0; r < runs; r++)); do
  st+=("$(seconds "$stamp" in.pdf -o out.pdf --address 1.0.0.0 --no-check -q)")
  cp_t+=("$(seconds cp out.pdf copy.pdf)")
  rm -f copy.pdf
  st_cpu+=("$(cpu_seconds "$stamp" in.pdf -o out.pdf --address 1.0.0.0 --no-check -q)")
  cp_cpu+=("$(cpu_seconds cp out.pdf copy.pdf)")
  rm -f copy.pdf
done
for kind in wall cpu; do
  if [ $kind = wall ]; then a=("${st[@]}") b=("${cp_t[@]}"); else a=("${st_cpu[@]}") b=("${cp_cpu[@]}"); fi
  read -r s_med s_min <<<"$(stats "${a[@]}")"
  read -r c_med c_min <<<"$(stats "${b[@]}")"
  echo "$kind: stamp median $s_med s, least $s_min s; cp median $c_med s, least $c_min s"
  awk -v a="$s_med" -v b="$c_med" -v c="$s_min" -v d="$c_min" 'BEGIN {printf "  ratio: median %.1f, least %.1f (goal <= 3)\n", a / b, c / d}'
done

echo "== peak memory"
small=$((pages / 10 > 0 ? pages / 10 : 1))
design "$small" small.pdf
echo "$small pages: $(peak_kb "$stamp" small.pdf -o small-out.pdf --address 1.0.0.0 --no-check -q) kB;" \
  "$pages pages: $(peak_kb "$stamp" in.pdf -o out.pdf --address 1.0.0.0 --no-check -q) kB"

echo "== ink check of $small pages (no output kept)"
one=$(seconds "$stamp" small.pdf -o small-out.pdf --address 1.0.0.0 --jobs 1 -q)
all=$(seconds "$stamp" small.pdf -o small-out.pdf --address 1.0.0.0 --jobs "$(nproc)" -q)
base=$(seconds "$stamp" small.pdf -o small-out.pdf --address 1.0.0.0 --no-check -q)
echo "check + stamp: 1 process $one s, $(nproc) processes $all s; stamp alone $base s"
