#!/usr/bin/env bash
# The manual page renders without warnings and covers every switch; the installation puts it and the
# bash completion where man and bash-completion look; the completion offers exactly the names the
# program accepts.
set -uo pipefail
dotra=$1
source_dir=$2
cmake=$3
build=$4
completion=$5
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
export DOTRAHOME=$source_dir
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# --- the manual page
MANWIDTH=100 LC_ALL=C.UTF-8 man --warnings -l "$source_dir/man/dotra.1" > man.txt 2> warnings.txt ||
    fail "man -l: exit code"
[ ! -s warnings.txt ] || fail "man warnings: $(cat warnings.txt)"
for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" ENVIRONMENT FILES EXAMPLES; do
    grep -q "^$section" man.txt || fail "man: no section $section"
done
# Every switch of the usage text has its entry.
for switch in -i -o -q -g -f -c -0 -1 -d -p -b -. -l -x -u -t -r -e -@ -! -h --help --version; do
    grep -qE "^ +([^ ]+, )?$(printf '%s' "$switch" | sed 's/[.!@]/\\&/g')([ ,]|$)" man.txt || fail "man: no entry for $switch"
done
grep -q "100 %" man.txt || fail "man: printing at 100 %"

# --- installed where man and bash-completion find them
"$cmake" --install "$build" --prefix "$work/prefix" > install.log 2>&1 || { cat install.log; exit 1; }
[ -f prefix/share/man/man1/dotra.1 ] || fail "man page not installed"
[ -f prefix/share/bash-completion/completions/dotra ] || fail "completion not installed"
MANPATH=$work/prefix/share/man man -w dotra 2> /dev/null | grep -q "prefix/share/man/man1/dotra.1" ||
    fail "man does not find the installed page"

# --- the completion
# Completes the words of a command line (the last one is being typed) and prints the offers.
complete_line() {
    bash -c '
        source "$1"; shift
        COMP_WORDS=("$@"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
        _dotra
        printf "%s\n" "${COMPREPLY[@]}"' _ "$completion" "$@" | LC_ALL=C sort
}
bash -c "source '$completion'; complete -p dotra" | grep -q -- '-F _dotra dotra' || fail "completion not registered"
[ "$(complete_line dotra --dotra | tr '\n' ' ')" = "--dotrad --dotrad2 " ] || fail "--dotra: $(complete_line dotra --dotra)"
[ "$(complete_line dotra --vers)" = "--version" ] || fail "--vers"
[ "$(complete_line dotra -d '' | tr '\n' ' ')" = "0 1 2 3 4 5 " ] || fail "-d"
complete_line dotra -pb | grep -qx -- '-pbw' || fail "-pb"
mkdir files && cd files
touch a.xml b.ps c.txt
mkdir sub
[ "$(complete_line dotra -i '' | tr '\n' ' ')" = "- a.xml sub " ] || fail "-i: $(complete_line dotra -i '')"
complete_line dotra -o '' | grep -qx 'b.ps' || fail "-o offers PostScript files"
complete_line dotra -o '' | grep -qx 'c.txt' && fail "-o offers a text file"
[ -z "$(complete_line dotra --dotrad '')" ] || fail "value of a global variable"
cd "$work"
# Every global variable the completion offers is one the program accepts.
echo '<dotra version="1.67"/>' > in.xml
names=$(complete_line dotra -- | grep -v -e '^--help$' -e '^--version$')
[ "$(echo "$names" | wc -l)" -gt 20 ] || fail "few global variables offered: $names"
for name in $names; do
    "$dotra" -i in.xml -o stdout "$name" 1 > /dev/null 2> err.txt || fail "$name offered but refused: $(cat err.txt)"
done

exit $failures
