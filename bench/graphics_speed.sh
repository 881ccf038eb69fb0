#!/usr/bin/env bash
# Engine time of page graphics: one A4 page with 1000 text lines and 1000 pen strokes of 200 samples
# each, side by side with the same page with the text lines only and with neither (all with no dots,
# -d0, so that only the graphics differ), with the same page whose strokes carry their payloads under
# another attribute name (the engine reads the same input but draws no stroke: what the XML parser
# costs), and with copying a file of the size of the output (the cost of writing the same bytes). CPU time (user + system, to the microsecond, less disturbed by other work
# on the machine than the wall clock) of each command over interleaved runs: the median and the least.
#   bash bench/graphics_speed.sh [lines] [strokes] [samples] [runs]   (BUILD_DIR names the build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
dotra="$build/lib/dotra/dotra"
[ -x "$dotra" ] || { echo "graphics_speed: build $dotra first (cmake --build $build --target dotra)" >&2; exit 1; }
lines=${1:-1000} strokes=${2:-1000} samples=${3:-200} runs=${4:-15}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export DOTRAHOME=$PWD

# make_doc lines strokes file [payload attribute]
make_doc() {
  awk -v lines="$1" -v strokes="$2" -v samples="$samples" -v attribute="${4:-coords}" 'BEGIN {
    print "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    print "<dotra version=\"1.67\" title=\"graphics speed\"><page pageaddr=\"0.0.0.0\">"
    for (i = 0; i < lines; i++)
      printf "<text x=\"%.1fmm\" y=\"%.1fmm\" size=\"6pt\" text=\"Line %d of the speed page, with some words\"/>\n",
             10 + (i % 4) * 48, 290 - int(i / 4) % 250 * 1.1, i
    srand(7)
    for (s = 0; s < strokes; s++) {
      printf "<stroke %s=\"", attribute
      x = 10 + rand() * 150; y = 20 + rand() * 250
      for (k = 0; k < samples; k++) {
        printf "%s%.2fmm %.2fmm %d", (k ? " " : ""), x + k * 0.2, y + 5 * sin(k / 10.0), 30 + (k * 7) % 97
      }
      print "\"/>"
    }
    print "</page></dotra>"
  }' >"$3"
}

make_doc "$lines" "$strokes" "$work/with.xml"
make_doc "$lines" "$strokes" "$work/read.xml" unread
make_doc "$lines" 0 "$work/text.xml"
make_doc 0 0 "$work/without.xml"
"$dotra" -q -d0 -i "$work/with.xml" -o "$work/with.ps"
"$dotra" -q -d0 -i "$work/text.xml" -o "$work/text.ps"

python3 - "$runs" "$lines" "$strokes" "$samples" "$dotra" "$work" <<'EOF'
import os, statistics, subprocess, sys, time
runs, lines, strokes, samples = map(int, sys.argv[1:5])
dotra, work = sys.argv[5], sys.argv[6]

def measure(command, out):
    """CPU seconds (user + system, of the command and what it waited for) and wall seconds of one run;
    the output file is removed before, so that no run pays for truncating the one before."""
    if os.path.exists(out):
        os.remove(out)
    start = time.perf_counter()
    child = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.perf_counter() - start
    if status != 0:
        sys.exit(f"graphics_speed: {command[0]} failed")
    return usage.ru_utime + usage.ru_stime, wall

commands = {
    "with": ([dotra, "-q", "-d0", "-i", f"{work}/with.xml", "-o", f"{work}/run.ps"], f"{work}/run.ps"),
    "read": ([dotra, "-q", "-d0", "-i", f"{work}/read.xml", "-o", f"{work}/run.ps"], f"{work}/run.ps"),
    "text": ([dotra, "-q", "-d0", "-i", f"{work}/text.xml", "-o", f"{work}/run.ps"], f"{work}/run.ps"),
    "bare": ([dotra, "-q", "-d0", "-i", f"{work}/without.xml", "-o", f"{work}/run.ps"], f"{work}/run.ps"),
    "copy": (["cp", "--reflink=never", f"{work}/with.ps", f"{work}/copy.ps"], f"{work}/copy.ps"),
}
cpu = {name: [] for name in commands}
wall = {name: [] for name in commands}
for _ in range(runs):
    for name, (command, out) in commands.items():
        c, w = measure(command, out)
        cpu[name].append(c)
        wall[name].append(w)

def ms(values, pick):
    return 1000 * pick(values)

size = os.path.getsize(f"{work}/with.ps")
text_size = os.path.getsize(f"{work}/text.ps")
print(f"{lines} text lines + {strokes} strokes of {samples} samples ({size / 1e6:.1f} MB of PostScript), "
      f"{runs} interleaved runs, CPU ms as median (least):")
for name, label in (("with", "whole page"), ("read", "strokes read, not drawn"), ("text", "text lines only"),
                    ("bare", "bare page"),
                    ("copy", f"cp of the {size / 1e6:.1f} MB output")):
    print(f"  {label:28s} {ms(cpu[name], statistics.median):6.1f} ({ms(cpu[name], min):6.1f})"
          f"   wall {ms(wall[name], statistics.median):6.1f}")
added = ms(cpu["with"], statistics.median) - ms(cpu["bare"], statistics.median)
added_least = ms(cpu["with"], min) - ms(cpu["bare"], min)
text = ms(cpu["text"], statistics.median) - ms(cpu["bare"], statistics.median)
text_least = ms(cpu["text"], min) - ms(cpu["bare"], min)
strokes_added = added - text
strokes_least = added_least - text_least
copy = ms(cpu["copy"], statistics.median)
copy_least = ms(cpu["copy"], min)
print(f"  added by the graphics        {added:6.1f} ({added_least:6.1f})")
print(f"    by the text lines          {text:6.1f} ({text_least:6.1f})   {text_size / 1e6:.2f} MB")
reading = ms(cpu["read"], statistics.median) - ms(cpu["text"], statistics.median)
reading_least = ms(cpu["read"], min) - ms(cpu["text"], min)
drawing = ms(cpu["with"], statistics.median) - ms(cpu["read"], statistics.median)
drawing_least = ms(cpu["with"], min) - ms(cpu["read"], min)
print(f"    by the strokes             {strokes_added:6.1f} ({strokes_least:6.1f})   {(size - text_size) / 1e6:.1f} MB")
print(f"      reading their XML        {reading:6.1f} ({reading_least:6.1f})")
print(f"      drawing and writing      {drawing:6.1f} ({drawing_least:6.1f})   {drawing / copy:.1f} "
      f"({drawing_least / copy_least:.1f}) times the copy of the whole output")
EOF
