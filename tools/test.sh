#!/usr/bin/env bash
# Builds everything and runs every test, through the ci preset (RelWithDebInfo, warnings as errors).
#   bash tools/test.sh        (BUILD_DIR: build directory, default build; JOBS: parallel jobs)
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
build=${BUILD_DIR:-build}
jobs=${JOBS:-$(nproc)}
# The outside programs' time limits guard users against a hung Ghostscript; on a loaded or slow CI
# machine a one-page run has taken longer than a minute, so the suite gives them five times the time
# (the tests of the limits set their own scale).
export DOTRA_TIME_SCALE=${DOTRA_TIME_SCALE:-5}
cmake --preset ci -B "$build"
cmake --build "$build" -j"$jobs"
ctest --preset ci --test-dir "$build" -j"$jobs"
