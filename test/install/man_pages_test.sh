#!/usr/bin/env bash
# Every man page of the tree (the list cmake/ManPages.cmake wrote) is installed into share/man/man<N>,
# renders with `man -l` without a warning, and has a NAME section that whatis can read.
# man_pages_test.sh CMAKE BUILD_DIR SOURCE_DIR
set -uo pipefail
cmake=$1
build=$2
source=$3
mapfile -t pages < <(sed '/^$/d' "$build/man-pages.txt")
if [ ${#pages[@]} -eq 0 ]; then
    echo "no man pages in the tree"
    exit 77
fi
source "$(dirname "$0")/install_support.sh"

install_build "$cmake" "$build" "$work/prefix"
for page in "${pages[@]}"; do
    name=$(basename "$page")
    section=${name##*.}
    installed=$work/prefix/share/man/man$section/$name
    [ -f "$installed" ] || fail "$page is not installed as share/man/man$section/$name"
    if ! MANWIDTH=80 man --warnings -l "$source/$page" > "$work/out.txt" 2> "$work/err.txt"; then
        fail "man -l $page: $(cat "$work/err.txt")"
    elif [ -s "$work/err.txt" ]; then
        fail "man -l $page warns: $(cat "$work/err.txt")"
    elif [ "$(wc -w < "$work/out.txt")" -lt 20 ]; then
        fail "man -l $page renders almost nothing"
    fi
    lexgrog "$source/$page" > /dev/null 2>&1 || fail "$page has no NAME section whatis can read"
done
# Programs without a page are named, so that a new program gets one.
for program in "$work"/prefix/bin/*; do
    [ -e "$program" ] || continue
    [ -f "$work/prefix/share/man/man1/$(basename "$program").1" ] ||
        echo "note: no man page for $(basename "$program")"
done
exit $failures
