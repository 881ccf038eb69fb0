#!/usr/bin/env bash
# Builds the dotra program and makes the demo document from the bundled notebook example.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
build=${BUILD_DIR:-build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j"$(nproc)" --target dotra
mkdir -p demo
"$build"/dotra -i examples/notebook.xml -o demo/notebook.ps
echo "demo: wrote demo/notebook.ps"
