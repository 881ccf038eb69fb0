#!/usr/bin/env bash
# Regenerates the code maps into a temporary directory and compares them with the shipped files.
set -euo pipefail
python=$1 source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$python" "$source/data/codemap/make_codemaps.py" "$work" >/dev/null
for map in JIS2Unicode.txt SJIS2Unicode.txt; do
  cmp "$work/$map" "$source/data/codemap/$map" || { echo "code map $map differs from the generator's" >&2; exit 1; }
done
echo "code maps match the generator"
