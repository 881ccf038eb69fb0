#!/usr/bin/env bash
# Checks the dotra program itself: exit codes, messages, the bundled installation directory, output
# to standard output and file names that a shell would misread.
set -uo pipefail
dotra=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
echo '<dotra version="1.67"/>' > in.xml

env -u DOTRAHOME "$dotra" > usage.txt 2> err.txt
[ $? -eq 2 ] || fail "no arguments: exit code"
grep -q "^-- Generic Talvo Pattern Application Tool (DOTRA) 1.67 --$" usage.txt || fail "usage text"
grep -q "^dotra: error 2: Input switch error$" err.txt || fail "error message: $(cat err.txt)"

env -u DOTRAHOME "$dotra" -i in.xml -o bundled.ps 2> err.txt || fail "bundled home: $(cat err.txt)"
grep -q "^%%EOF$" bundled.ps || fail "bundled home output"

DOTRAHOME= "$dotra" -i in.xml > /dev/null 2> err.txt
[ $? -eq 29 ] || fail "empty DOTRAHOME: exit code"
grep -q 'Environment variable \$DOTRAHOME should point to DOTRA root' err.txt || fail "empty DOTRAHOME message"

env -u DOTRAHOME "$dotra" -i in.xml -o stdout > out.txt 2> err.txt || fail "stdout: $(cat err.txt)"
head -1 out.txt | grep -q '^%!PS-Adobe-3.0$' || fail "stdout output"

env -u DOTRAHOME "$dotra" -z > usage.txt 2> err.txt
[ $? -eq 2 ] || fail "unknown switch: exit code"
[ ! -e out.ps ] || fail "unknown switch wrote output"
[ ! -s usage.txt ] || fail "unknown switch: standard output"

name='-in put;$(touch pwned)`touch pwned2`"q.xml'
cp in.xml -- "$name"
env -u DOTRAHOME "$dotra" -i "$name" -o "$name.ps" 2> err.txt || fail "hostile names: $(cat err.txt)"
[ -s "$name.ps" ] || fail "hostile names output"
[ ! -e pwned ] && [ ! -e pwned2 ] || fail "a file name was run as a command"

echo '<dotra version="1.67"><oops></dotra>' > bad.xml
env -u DOTRAHOME "$dotra" -i bad.xml 2> err.txt
[ $? -eq 6 ] || fail "parse error: exit code"
grep -q "^Error: Parse error at line 1:mismatched tag$" err.txt || fail "parse error detail: $(cat err.txt)"

# The help's own example of a global variable is accepted; it lists every dot renderer and no leftovers.
env -u DOTRAHOME "$dotra" --help > help.txt
example=$(sed -n 's/.*ex: \(--[a-z0-9_]* [^ ]*\)$/\1/p' help.txt)
[ -n "$example" ] || fail "help: no example of a global variable"
# shellcheck disable=SC2086 # the example is two words
env -u DOTRAHOME "$dotra" $example -i in.xml -o example.ps 2> err.txt || fail "help example '$example': $(cat err.txt)"
grep -q '^-d\[0\.\.5\]' help.txt || fail "help: the dot renderers 0 to 5"
! grep -q 'No window will pop' help.txt || fail "help: leftover of the library mode"

# An input without -i: the exact command to type.
env -u DOTRAHOME "$dotra" in.xml > out.txt 2> err.txt
[ $? -eq 2 ] || fail "input without -i: exit code"
grep -qF "dotra: 'in.xml' is not a switch; the input is given with -i: dotra -i in.xml -o in.ps" err.txt ||
    fail "input without -i: $(cat err.txt)"
env -u DOTRAHOME "$dotra" -q in.xml -o "my out.pdf" 2> err.txt
grep -qF "dotra -q -i in.xml -o 'my out.pdf'" err.txt || fail "input without -i, quoted: $(cat err.txt)"

# An output in a directory that does not exist says so.
env -u DOTRAHOME "$dotra" -i in.xml -o missing/dir/x.pdf 2> err.txt
[ $? -eq 5 ] || fail "missing output directory: exit code"
grep -qF "dotra: output missing/dir/x.pdf: directory missing/dir: No such file or directory" err.txt ||
    fail "missing output directory: $(cat err.txt)"

exit $failures
