#!/usr/bin/env bash
# Runs every example (examples/*.xml, the notebook demo among them) through two dotra programs with
# the renderers -d1, -d2, -d3 and -pbw, and compares the PostScript byte for byte.
#
#   tools/compare-examples.sh BEFORE AFTER
#
# BEFORE and AFTER are dotra programs or build directories (their lib/dotra/dotra is used). Both read
# the data of this checkout (DOTRAHOME, unless it is set). Exits 0 when every output is identical,
# 1 when any differs, 2 on wrong use. To compare against main from a checkout of a branch:
#
#   git archive main | tar -x -C /tmp/mainsrc
#   cmake -S /tmp/mainsrc -B /tmp/mainbuild && cmake --build /tmp/mainbuild -j6 --target dotra
#   tools/compare-examples.sh /tmp/mainbuild build
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

program() {
    if [[ -d $1 ]]; then echo "$(cd "$1" && pwd)/lib/dotra/dotra"; else echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"; fi
}

if [[ $# -ne 2 ]]; then
    echo "usage: $0 BEFORE AFTER (dotra programs or build directories)" >&2
    exit 2
fi
before=$(program "$1")
after=$(program "$2")
for p in "$before" "$after"; do
    if [[ ! -x $p ]]; then
        echo "$0: no dotra program at $p" >&2
        exit 2
    fi
done
export DOTRAHOME=${DOTRAHOME:-$root/}
# Ghostscript dates the pictures it converts; a fixed date keeps the outputs comparable.
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-0}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Runs one program in a directory of its own (the -pbw passes leave page images in the working
# directory); prints the exit code.
render() {
    local dotra=$1 dir=$2 input=$3 switch=$4
    mkdir -p "$dir"
    ln -sfn "$root/examples" "$dir/examples"  # the examples name their pictures as examples/...
    (cd "$dir" && "$dotra" -i "$input" -o out.ps -q "$switch" >stdout.txt 2>stderr.txt; echo $?)
}

status=0
count=0
for input in "$root"/examples/*.xml; do
    name=$(basename "$input" .xml)
    for switch in -d1 -d2 -d3 -pbw; do
        count=$((count + 1))
        a="$work/before/$name$switch" b="$work/after/$name$switch"
        code_a=$(render "$before" "$a" "$input" "$switch")
        code_b=$(render "$after" "$b" "$input" "$switch")
        if [[ $code_a != "$code_b" ]]; then
            echo "DIFFERS  $name $switch: exit code $code_a before, $code_b after"
            status=1
        elif [[ ! -f $a/out.ps || ! -f $b/out.ps ]]; then
            if [[ -f $a/out.ps || -f $b/out.ps ]]; then
                echo "DIFFERS  $name $switch: PostScript written by one program only"
                status=1
            else
                echo "same     $name $switch: no PostScript (exit code $code_a)"
            fi
        elif cmp -s "$a/out.ps" "$b/out.ps"; then
            echo "same     $name $switch: $(wc -c <"$a/out.ps") bytes, sha256 $(sha256sum "$a/out.ps" | cut -c1-16)"
        else
            echo "DIFFERS  $name $switch:"
            diff "$a/out.ps" "$b/out.ps" | head -20
            status=1
        fi
    done
done
if [[ $status -eq 0 ]]; then
    echo "all $count outputs identical"
else
    echo "some of $count outputs differ"
fi
exit $status
