#!/usr/bin/env bash
# Builds the dotra program and dotra-verify (which the README and docs/verify.md run right after this)
# and makes the demo document from the bundled notebook example: demo/notebook.pdf (through
# Ghostscript), with demo/notebook.ps kept beside it.
set -euo pipefail
cd "$(dirname "$0")/.."
# Only what the engine needs to run and to build: no test tools, no JDK, no daemons.
bash tools/install-deps.sh run build
build=${BUILD_DIR:-build}
# A new build tree leaves the tests out; one that exists keeps its choice (tools/test.sh turns them on).
testing=()
[ -f "$build/CMakeCache.txt" ] || testing=(-DBUILD_TESTING=OFF)
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${testing[@]}"
cmake --build "$build" -j"${JOBS:-$(nproc)}" --target dotra dotra-verify
dotra="$build/lib/dotra/dotra"
mkdir -p demo
"$dotra" -i examples/notebook.xml -o demo/notebook.ps -pk2cmy
"$dotra" -i examples/notebook.xml -o demo/notebook.pdf -pk2cmy
echo "demo: wrote demo/notebook.pdf and demo/notebook.ps; read them back with $build/verify/dotra-verify"
