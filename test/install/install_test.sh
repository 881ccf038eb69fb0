#!/usr/bin/env bash
# Installs the build tree into a temporary prefix and uses it as a developer would: a plain CMake
# project finds the engine with find_package(dotra) and runs it in-process on an example; programs built
# with pkg-config alone use the engine and the document API; the libraries carry versioned SONAMEs;
# the Java parts and the pattern-space example are where their users look.
# install_test.sh CMAKE BUILD_DIR SOURCE_DIR
set -uo pipefail
cmake=$1
build=$2
source=$3
source "$(dirname "$0")/install_support.sh"

prefix=$work/prefix
install_build "$cmake" "$build" "$prefix"
libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$build/CMakeCache.txt")
[ -n "$libdir" ] || libdir=lib
home=$prefix/share/dotra

for file in include/dotra/dotra.h include/talvo/TalvoApi.h "$libdir/libdotra.so" \
    "$libdir/pkgconfig/dotra.pc" "$libdir/cmake/dotra/dotraConfig.cmake" \
    "$libdir/cmake/dotra/dotraConfigVersion.cmake" share/dotra/patternspace/a4.xml; do
    [ -e "$prefix/$file" ] || fail "$file not installed"
done

soname() { readelf -d "$1" 2> /dev/null | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p'; }
[ "$(soname "$prefix/$libdir/libdotra.so")" = libdotra.so.1 ] || fail "libdotra.so has no SONAME libdotra.so.1"
[ -e "$prefix/$libdir/libdotra.so.1" ] || fail "libdotra.so.1 not installed"

# find_package(dotra) from a plain project, then an in-process run on an installed example.
if "$cmake" -S "$source/test/install/project" -B "$work/consumer" -DCMAKE_PREFIX_PATH="$prefix" \
    > "$work/consumer.log" 2>&1 && "$cmake" --build "$work/consumer" >> "$work/consumer.log" 2>&1; then
    # The installed examples name their pictures from share/dotra.
    if (cd "$home" && "$work/consumer/consumer" "$home" examples/notebook.xml "$work/notebook.ps"); then
        [ "$(grep -v "^$" "$work/notebook.ps" | tail -n 1)" = "%%EOF" ] || fail "the in-process run wrote no complete PostScript"
        [ "$(grep '^%%Pages:' "$work/notebook.ps" | tail -n 1)" = "%%Pages: 3" ] ||
            fail "the notebook has not three pages"
    else
        fail "the in-process run failed"
    fi
else
    cat "$work/consumer.log"
    fail "find_package(dotra) project"
fi
# A version the package does not offer is refused.
mkdir -p "$work/newer"
cat > "$work/newer/CMakeLists.txt" << 'EOT'
cmake_minimum_required(VERSION 3.25)
project(newer LANGUAGES NONE)
find_package(dotra 2.0 REQUIRED)
EOT
"$cmake" -S "$work/newer" -B "$work/newer/build" -DCMAKE_PREFIX_PATH="$prefix" > /dev/null 2>&1 &&
    fail "find_package(dotra 2.0) accepted version 1.67"

# pkg-config alone: the same in-process run, from a program compiled against the .pc file.
# The files name the configured prefix (canonical paths); --define-prefix finds this moved one.
export PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig
pkgconf() { pkg-config --define-prefix "$@"; }
[ "$(pkgconf --modversion dotra)" = 1.67 ] || fail "pkg-config dotra version"
for pc in dotra talvo; do
    [ -e "$prefix/$libdir/pkgconfig/$pc.pc" ] || continue
    flags=$(pkgconf --cflags --libs "$pc" | sed "s/ *$//")
    [ "$flags" = "-I$prefix/include -L$prefix/$libdir -l${pc/talvo/talvo_dll}" ] ||
        fail "pkg-config $pc: not the canonical paths of the installation: $flags"
    grep -q '^prefix=/' "$prefix/$libdir/pkgconfig/$pc.pc" || fail "$pc.pc: prefix is not an absolute path"
done
if c++ -std=c++20 -o "$work/pc_consumer" "$source/test/install/project/consumer.cpp" \
    $(pkgconf --cflags --libs dotra) 2> "$work/pc.log"; then
    (cd "$work" && LD_LIBRARY_PATH=$prefix/$libdir ./pc_consumer "$home" "$home/examples/raw-pattern.xml" raw.ps) ||
        fail "the pkg-config program failed"
else
    cat "$work/pc.log"
    fail "compiling with pkg-config dotra"
fi

# The Java library: versioned SONAME, the unversioned name in lib/jni, the jar in share/java, and the
# document API of <talvo/TalvoApi.h> through talvo.pc.
if [ -e "$build/front/talvo.jar" ]; then
    [ "$(soname "$prefix/$libdir/libtalvo_dll.so.1")" = libtalvo_dll.so.1 ] ||
        fail "libtalvo_dll.so has no SONAME libtalvo_dll.so.1"
    [ -e "$prefix/lib/jni/libtalvo_dll.so" ] || fail "lib/jni/libtalvo_dll.so does not lead to the library"
    [ -f "$prefix/share/java/talvo.jar" ] || fail "share/java/talvo.jar not installed"
    if c++ -std=c++20 -o "$work/talvo_consumer" "$source/test/install/talvo_consumer.cpp" \
        $(pkgconf --cflags --libs talvo) 2> "$work/talvo.log"; then
        (cd "$work" && DOTRAHOME=$home LD_LIBRARY_PATH=$prefix/$libdir ./talvo_consumer \
            "$home/patternspace/a4.xml") || fail "the talvo program failed"
        # Without DOTRAHOME the installed library finds the data installed with it.
        (cd "$work" && env -u DOTRAHOME LD_LIBRARY_PATH=$prefix/$libdir ./talvo_consumer \
            "$home/patternspace/a4.xml" "$work/talvo.ps") || fail "the talvo program without DOTRAHOME failed"
        grep -q '^%%EOF' "$work/talvo.ps" || fail "the talvo program without DOTRAHOME wrote no document"
    else
        cat "$work/talvo.log"
        fail "compiling with pkg-config talvo"
    fi
fi

exit $failures
