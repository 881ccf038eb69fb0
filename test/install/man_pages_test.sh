#!/usr/bin/env bash
# The man pages as installed: every page under share/man renders with `man -l` without a warning and
# has a NAME section that whatis can read; every page of the tree (a <name>.<section> file starting
# with .TH, outside test/ and the build trees) is installed; every installed program has a page.
# man_pages_test.sh CMAKE BUILD_DIR SOURCE_DIR
set -uo pipefail
cmake=$1
build=$2
source=$3
source "$(dirname "$0")/install_support.sh"

install_build "$cmake" "$build" "$work/prefix"
man=$work/prefix/share/man
mapfile -t installed < <(find "$man" -type f -name '*.[1-8]' 2> /dev/null | sort)
[ ${#installed[@]} -gt 0 ] || fail "no man page installed"
for page in "${installed[@]}"; do
    shown=${page#"$work/prefix/"}
    if ! MANWIDTH=80 man --warnings -l "$page" > "$work/out.txt" 2> "$work/err.txt"; then
        fail "man -l $shown: $(cat "$work/err.txt")"
    elif [ -s "$work/err.txt" ]; then
        fail "man -l $shown warns: $(cat "$work/err.txt")"
    elif [ "$(wc -w < "$work/out.txt")" -lt 20 ]; then
        fail "man -l $shown renders almost nothing"
    fi
    grep -q '@[A-Za-z_]*@' "$page" && fail "$shown keeps a placeholder of its template"
    lexgrog "$page" > /dev/null 2>&1 || fail "$shown has no NAME section whatis can read"
done

while read -r page; do
    head -n 20 "$source/$page" | grep -q '^\.TH ' || continue
    name=$(basename "$page")
    [ -f "$man/man${name##*.}/$name" ] || fail "$page is not installed as share/man/man${name##*.}/$name"
done < <(cd "$source" && find . -mindepth 2 -maxdepth 3 -type f -name '*.[1-8]' \
    -not -path './build*' -not -path './test/*' -not -path './.git/*' -not -path './demo/*' | sed 's|^\./||')

for program in "$work"/prefix/bin/*; do
    [ -e "$program" ] || continue
    [ -f "$man/man1/$(basename "$program").1" ] || fail "no man page for $(basename "$program")"
done
exit $failures
