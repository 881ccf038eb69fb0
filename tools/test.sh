#!/usr/bin/env bash
# Builds everything and runs every test, through the ci preset (RelWithDebInfo, warnings as errors).
#   bash tools/test.sh        (BUILD_DIR: build directory, default build; JOBS: parallel jobs)
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
build=${BUILD_DIR:-build}
jobs=${JOBS:-$(nproc)}
cmake --preset ci -B "$build"
cmake --build "$build" -j"$jobs"
ctest --preset ci --test-dir "$build" -j"$jobs"
