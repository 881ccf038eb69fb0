#!/usr/bin/env bash
# Makes the Debian packages and installs them on a fresh Debian 12: builds a tree for /usr
# (build-deb/, DEB_BUILD_DIR chooses another), runs `cpack -G DEB`, checks the packages' Depends and
# files, then bootstraps a minimal Debian 12 root with mmdebstrap (from DEB_MIRROR, default
# deb.debian.org), installs the packages there with `apt-get install ./*.deb` and runs from the installed
# files, without DOTRAHOME: the notebook demo as PostScript and PDF, a Java program that loads the JNI
# library without -Djava.library.path, and BtBridge's libraries. Before that it checks Debian's rules:
# compressed man pages, a copyright file and a description per package, canonical pkg-config paths. Needs the network; takes a few minutes. The packages
# stay in the build tree, the demo's PDF and a page image in DEB_OUT (default build-deb/check).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
source=$PWD
build=${DEB_BUILD_DIR:-build-deb}
mirror=${DEB_MIRROR:-http://deb.debian.org/debian}
out=${DEB_OUT:-$build/check}
jobs=${JOBS:-$(nproc)}
failures=0
fail() {
    echo "check-debs: FAIL: $*"
    failures=$((failures + 1))
}

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr -DBUILD_TESTING=OFF > /dev/null
cmake --build "$build" -j"$jobs"
rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB > cpack.log) || {
    cat "$build/cpack.log"
    exit 1
}
mapfile -t debs < <(ls "$build"/*.deb)
echo "check-debs: made ${debs[*]##*/}"

# Each package by its name, with what dpkg-shlibdeps and the package description say it needs.
deb_of() { ls "$build/$1"_*.deb 2> /dev/null | head -n 1; }
depends_of() { dpkg-deb -f "$1" Depends; }
expect_depends() {
    local deb
    deb=$(deb_of "$1")
    [ -n "$deb" ] || {
        fail "no package $1"
        return
    }
    shift
    for wanted in "$@"; do
        local depends
        depends=$(depends_of "$deb" | tr ',' '\n' | sed 's/^ *//; s/ *(.*//')
        grep -qxF "$wanted" <<< "$depends" || fail "$(basename "$deb") does not depend on $wanted"
    done
}
expect_depends dotra libc6 libstdc++6 libexpat1 ghostscript
expect_depends dotra-dev dotra
expect_depends libtalvo-java libc6 libxerces-c3.2 dotra
expect_depends btbridge libc6 libsystemd0
expect_depends dotra-ledger libc6 libsqlite3-0 libpq5 dotra
expect_file() {
    local listing
    listing=$(dpkg-deb -c "$(deb_of "$1")")
    grep -qF " ./$2" <<< "$listing" || fail "$1 has no $2"
}
expect_file dotra usr/bin/dotra
expect_file dotra "usr/lib/x86_64-linux-gnu/libdotra.so.1 "
expect_file dotra usr/share/dotra/data/dotra.xml
expect_file dotra usr/share/dotra/examples/notebook.xml
expect_file dotra usr/share/dotra/examples/pictures/logo.eps
expect_file dotra-dev usr/include/dotra/dotra.h
expect_file dotra-dev usr/include/talvo/TalvoApi.h
expect_file dotra-dev usr/lib/x86_64-linux-gnu/cmake/dotra/dotraConfig.cmake
expect_file dotra-dev usr/lib/x86_64-linux-gnu/pkgconfig/dotra.pc
expect_file libtalvo-java usr/share/java/talvo.jar
expect_file libtalvo-java "usr/lib/jni/libtalvo_dll.so -> "
expect_file libtalvo-java usr/share/dotra/patternspace/a4.xml
expect_file dotra usr/share/man/man1/dotra.1.gz
expect_file dotra usr/bin/dotra-verify
expect_file dotra usr/share/man/man1/dotra-verify.1.gz
expect_file dotra usr/bin/dotra-stamp
expect_file dotra usr/share/man/man1/dotra-stamp.1.gz
expect_file dotra usr/share/bash-completion/completions/dotra-stamp
expect_file dotra usr/share/bash-completion/completions/dotra
expect_file dotra-ledger usr/bin/dotra-ledger
expect_file dotra-ledger usr/share/man/man1/dotra-ledger.1
expect_file dotra-ledger usr/share/bash-completion/completions/dotra-ledger
expect_file btbridge usr/bin/BtBridge
expect_file btbridge usr/share/man/man1/BtBridge.1.gz
expect_file btbridge usr/lib/systemd/user/BtBridge.service
expect_file btbridge etc/xdg/autostart/BtBridge.desktop

# Debian's rules for every package: man pages compressed, a copyright file of its own, a description
# of its own (the synopsis differs from every other package's), canonical paths in the pkg-config files.
synopses=()
for deb in "${debs[@]}"; do
    package=$(dpkg-deb -f "$deb" Package)
    listing=$(dpkg-deb -c "$deb")
    grep -qF " ./usr/share/doc/$package/copyright" <<< "$listing" || fail "$package has no usr/share/doc/$package/copyright"
    uncompressed=$(grep -E ' \./usr/share/man/man[^/]*/[^/]+$' <<< "$listing" | grep -v '\.gz$' || true)
    [ -z "$uncompressed" ] || fail "$package has man pages that are not compressed: $uncompressed"
    synopses+=("$(dpkg-deb -f "$deb" Description | head -n 1)")
done
[ "$(printf '%s\n' "${synopses[@]}" | sort -u | wc -l)" -eq ${#debs[@]} ] ||
    fail "packages share a description: $(printf '%s; ' "${synopses[@]}")"
for pc in dotra talvo; do
    text=$(dpkg-deb --fsys-tarfile "$(deb_of dotra-dev)" | tar -xO "./usr/lib/x86_64-linux-gnu/pkgconfig/$pc.pc")
    grep -qx 'prefix=/usr' <<< "$text" || fail "$pc.pc: the prefix is not /usr"
    grep -qx 'includedir=${prefix}/include' <<< "$text" || fail "$pc.pc: the include path is not /usr/include"
done

# The Java program of the installed test, compiled here against the jar of the build.
classes=$(mktemp -d)
root=$(mktemp -d)
trap 'rm -rf "$classes" "$root"' EXIT
javac --release 17 -cp "$build/front/talvo.jar" -d "$classes" "$source/test/install/java/InstalledApp.java"

rm -rf "$out"
mkdir -p "$out"
# In the fresh root: the packages with what they depend on, and a Java runtime for the Java program.
inside='set -e
cd /tmp
apt-get install -y -q --no-install-recommends /tmp/debs/*.deb openjdk-17-jre-headless > /tmp/apt.log ||
    { cat /tmp/apt.log; exit 1; }
cd /usr/share/dotra
dotra -i examples/notebook.xml -o /tmp/notebook.ps
dotra -i examples/notebook.xml -o /tmp/notebook.pdf
dotra-ledger --db /tmp/ledger.sqlite allocate --pages 2 --template A4 --job check | grep -qx 1.0.0.1
dotra --ledger /tmp/ledger.sqlite -i examples/notebook.xml -o /tmp/recorded.ps
dotra-ledger --db /tmp/ledger.sqlite lookup 0.0.0.1 | grep -q "page 2 of"
cd /tmp
java -cp /usr/share/java/talvo.jar:/tmp/classes InstalledApp /usr/share/dotra/patternspace/a4.xml java.ps
if ldd /usr/bin/BtBridge /usr/lib/jni/libtalvo_dll.so /usr/lib/x86_64-linux-gnu/libdotra.so.1 | grep "not found"; then
    exit 1
fi
dpkg-query -W -f "\${Package} \${Version}\n" dotra dotra-dev libtalvo-java btbridge dotra-ledger'
timeout 900 mmdebstrap --variant=apt --quiet --skip=cleanup/apt/lists \
    --customize-hook='mkdir -p "$1/tmp/debs" "$1/tmp/classes"' \
    --customize-hook="copy-in ${debs[*]} /tmp/debs" \
    --customize-hook="copy-in $classes/InstalledApp.class /tmp/classes" \
    --customize-hook="chroot \"\$1\" env -u DOTRAHOME sh -c '$inside'" \
    --customize-hook="copy-out /tmp/notebook.ps /tmp/notebook.pdf /tmp/java.ps $out" \
    bookworm "$root/debian" "$mirror" < /dev/null || fail "installing and running in the fresh Debian 12 root"

if [ -s "$out/notebook.pdf" ]; then
    gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=png16m -r40 -dFirstPage=1 -dLastPage=1 \
        -sOutputFile="$out/notebook-1.png" "$out/notebook.pdf" || fail "the installed demo's PDF does not render"
    [ "$(grep '^%%Pages:' "$out/notebook.ps" | tail -n 1)" = "%%Pages: 3" ] ||
        fail "the installed demo has not three pages"
    [ "$(grep -v "^$" "$out/java.ps" | tail -n 1)" = "%%EOF" ] || fail "the Java program's PostScript is not complete"
else
    fail "the installed demo wrote no PDF"
fi
[ $failures -eq 0 ] && echo "check-debs: the packages install on Debian 12 and run; the demo is in $out"
exit $failures
