#!/usr/bin/env bash
# The README's first command on a fresh Debian 12: bootstraps a minimal root with mmdebstrap (from
# DEB_MIRROR, default deb.debian.org), puts the committed tree there (git archive HEAD) and runs
# `bash tools/demo.sh` in it. The demo must install what it needs by itself, make demo/notebook.pdf, and
# leave out the test tools: no GoogleTest, JDK, CUPS scheduler or D-Bus daemon afterwards. Needs the
# network; takes a few minutes (JOBS sets the build's parallel jobs).
set -euo pipefail
cd "$(dirname "$0")/.."
mirror=${DEB_MIRROR:-http://deb.debian.org/debian}
jobs=${JOBS:-$(nproc)}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
git archive --format=tar --prefix=src/ HEAD > "$work/src.tar"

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
echo "fresh demo: demo/notebook.pdf made with $(dpkg-query -W -f "\${binary:Package}\n" | wc -l) packages"'
timeout 1200 mmdebstrap --variant=apt --quiet \
    --customize-hook="tar -C \"\$1\" -xf $work/src.tar" \
    --customize-hook="chroot \"\$1\" env JOBS=$jobs sh -c '$inside'" \
    bookworm "$work/debian" "$mirror" < /dev/null
