#!/bin/sh
# Runs the Java application of docs/java.md as the guide says: compiled from the guide's text, once from
# the build tree and once from an installation into a private prefix, and once with a description that
# does not exist.
# Usage: run_doc_example.sh <cmake> <build dir> <source dir> <java> <javac> <library dir> <talvo.jar>
set -eu
cmake=$1 build=$2 source=$3 java=$4 javac=$5 libdir=$6 jar=$7
work=$(mktemp -d "${TMPDIR:-/tmp}/talvo_doc.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
mkdir "$work/tmp" "$work/app"
export TALVO_USER_HIVE="$work/user.reg" TALVO_MACHINE_HIVE="$work/machine.reg" TEMP="$work/tmp"
unset TMP

# The first java block of the guide is the application.
awk '/^```java$/ {on = 1; next} on && /^```$/ {exit} on' "$source/docs/java.md" >"$work/app/App.java"
grep -q 'public class App' "$work/app/App.java"
"$javac" -d "$work/app" -cp "$jar" "$work/app/App.java"

fail=0
check() {  # what, then the command
    what=$1
    shift
    if "$@"; then echo "ok:   $what"; else echo "FAIL: $what"; fail=1; fi
}
one_page() {  # a complete PostScript file of one page with rows of dots
    head -n 1 "$1" | grep -q '^%!PS-Adobe' && grep -q '^%%Pages: 1$' "$1" && grep -q '^%%EOF' "$1" &&
        grep -q '^( *[ruld][ruld ]*) n' "$1"
}

# From the build tree, in the source directory.
(cd "$source" && DOTRAHOME=$PWD "$java" -Djava.library.path="$libdir" -cp "$jar:$work/app" App \
    examples/patternspace/a4.xml "$work/build.ps") >"$work/build.out"
check "the application runs from the build tree" one_page "$work/build.ps"
check "it prints the verbose lines" grep -q '^Pattern postscript file has been stored in ' "$work/build.out"

# From an installation.
prefix=$work/prefix
"$cmake" --install "$build" --prefix "$prefix" >/dev/null
(cd "$work" && DOTRAHOME=$prefix/share/dotra "$java" -Djava.library.path="$prefix/lib" \
    -cp "$prefix/share/java/talvo.jar:$work/app" App "$prefix/share/dotra/patternspace/a4.xml" installed.ps) \
    >"$work/installed.out"
check "the application runs from the installed files" one_page "$work/installed.ps"
for f in build installed; do grep -v '^%%CreationDate' "$work/$f.ps" >"$work/$f.page"; done
check "both give the same page" cmp -s "$work/build.page" "$work/installed.page"

# A description that does not exist: the application says so and ends with 1.
status=0
(cd "$work" && DOTRAHOME=$prefix/share/dotra "$java" -Djava.library.path="$prefix/lib" \
    -cp "$prefix/share/java/talvo.jar:$work/app" App absent.xml absent.ps) >/dev/null 2>"$work/absent.err" ||
    status=$?
check "a missing description ends the application with 1" test "$status" -eq 1
check "it names the failed call" grep -q '^createDoc failed with 0; the reason is in the log$' "$work/absent.err"
check "and writes nothing" test ! -e "$work/absent.ps"
exit $fail
