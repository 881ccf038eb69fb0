#!/usr/bin/env bash
# The README's commands on a fresh Debian 12: bootstraps a minimal root with mmdebstrap (from
# DEB_MIRROR, default deb.debian.org), puts the committed tree there (git archive HEAD) and runs one
# command in it, which must install what it needs by itself.
#   check-fresh-clone.sh [demo]  bash tools/demo.sh makes demo/notebook.pdf, and leaves out the test
#                                tools: no GoogleTest, JDK, CUPS scheduler or D-Bus daemon afterwards
#                                (about a minute)
#   check-fresh-clone.sh test    bash tools/test.sh builds everything and passes every test (longer)
# Needs the network; JOBS sets the build's and the tests' parallel jobs.
set -euo pipefail
cd "$(dirname "$0")/.."
what=${1:-demo}
mirror=${DEB_MIRROR:-http://deb.debian.org/debian}
jobs=${JOBS:-$(nproc)}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
git archive --format=tar --prefix=src/ HEAD > "$work/src.tar"

case $what in
demo)
    inside='set -e
cd /src
bash tools/demo.sh > /tmp/demo.log 2>&1 || { tail -n 40 /tmp/demo.log; exit 1; }
test -s demo/notebook.pdf
for pkg in libgtest-dev googletest openjdk-17-jdk-headless default-jdk cups-daemon dbus-daemon; do
    if dpkg-query -W -f "\${Status}" "$pkg" 2> /dev/null | grep -q "install ok installed"; then
        echo "the demo installed $pkg"
        exit 1
    fi
done
echo "fresh clone: the demo made demo/notebook.pdf with $(dpkg-query -W -f "\${binary:Package}\n" | wc -l) packages"'
    ;;
test)
    inside='set -e
cd /src
bash tools/test.sh > /tmp/test.log 2>&1 || { grep -v "Passed\|^ *Start" /tmp/test.log | tail -n 80; exit 1; }
tail -n 3 /tmp/test.log
echo "fresh clone: every test passed"'
    ;;
*)
    echo "usage: check-fresh-clone.sh [demo|test]" >&2
    exit 2
    ;;
esac
timeout 3600 mmdebstrap --variant=apt --quiet \
    --customize-hook="tar -C \"\$1\" -xf $work/src.tar" \
    --customize-hook="chroot \"\$1\" env JOBS=$jobs sh -c '$inside'" \
    bookworm "$work/debian" "$mirror" < /dev/null
