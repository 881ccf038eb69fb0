#!/usr/bin/env bash
# The package lists of tools/packages: the demo's purposes (run, build) hold no test tool, JDK or
# daemon; a full install holds every file, also those without a purpose prefix; an unknown purpose is
# refused; and every name is a package Debian knows (where apt has its lists).
# package_lists_test.sh SOURCE_DIR
set -uo pipefail
deps="$1/tools/install-deps.sh"
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

demo=$(bash "$deps" --list run build) || fail "--list run build"
all=$(bash "$deps" --list) || fail "--list"
for pkg in libgtest-dev libgmock-dev googletest openjdk-17-jdk-headless cups-daemon dbus-daemon; do
    grep -qxF "$pkg" <<< "$demo" && fail "the demo's packages hold $pkg"
    grep -qxF "$pkg" <<< "$all" || fail "a full install lacks $pkg"
done
for pkg in ghostscript cmake libexpat1-dev; do
    grep -qxF "$pkg" <<< "$demo" || fail "the demo's packages lack $pkg"
done
while read -r pkg; do
    grep -qxF "$pkg" <<< "$all" || fail "a full install lacks $pkg of run or build"
done <<< "$demo"
for file in "$1"/tools/packages/*.txt; do
    while read -r pkg; do
        [ -z "$pkg" ] || grep -qxF "$pkg" <<< "$all" || fail "a full install lacks $pkg of $(basename "$file")"
    done < <(sed 's/#.*//' "$file" | tr -s ' \t' '\n')
done
bash "$deps" --list tset > /dev/null 2>&1
[ $? -eq 2 ] || fail "an unknown purpose is not refused with exit code 2"

if apt-cache show ghostscript > /dev/null 2>&1; then
    while read -r pkg; do
        apt-cache show "$pkg" > /dev/null 2>&1 || fail "Debian has no package $pkg"
    done <<< "$all"
else
    echo "note: apt has no package lists here; the names are not checked"
fi
exit $failures
