#!/bin/sh
# Runs a Java test program against libtalvo_dll.so with private registry hives, a private TEMP and a
# private work directory, all removed afterwards.
# Usage: run_jvm_test.sh <java> <library dir> <classpath> <DOTRAHOME> <main class> <arguments...>
set -eu
java=$1 libdir=$2 classpath=$3 home=$4 main=$5
shift 5
work=$(mktemp -d "${TMPDIR:-/tmp}/talvo_jvm.XXXXXX")
trap '[ -n "${KEEP_WORK:-}" ] || rm -rf "$work"' EXIT INT TERM
mkdir "$work/tmp"
export TALVO_USER_HIVE="$work/user.reg" TALVO_MACHINE_HIVE="$work/machine.reg" TEMP="$work/tmp" DOTRAHOME="$home"
unset TMP
"$java" -Djava.library.path="$libdir" -cp "$classpath" "$main" "$@" "$work"
