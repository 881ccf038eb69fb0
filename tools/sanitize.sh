#!/usr/bin/env bash
# The whole suite under AddressSanitizer and UndefinedBehaviorSanitizer (clang 16, build directory
# build-sanitize), then every fuzz corpus replayed and a short fuzzing run per target.
#   bash tools/sanitize.sh                 (SANITIZE_BUILD_DIR: build directory, default build-sanitize;
#                                           FUZZ_SECONDS: seconds per target, default 60, 0 for none)
# Every sanitizer report is written to a file, also one from a program whose test passed (a test that
# expects a failing exit code would not notice an abort); any report fails the run and is printed.
# The JVM tests run with the sanitizer runtime preloaded into the JVM (the build's java is a wrapper).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
build=${SANITIZE_BUILD_DIR:-build-sanitize}
fuzz_seconds=${FUZZ_SECONDS:-60}
jobs=$(nproc)
runtime=$(clang-16 -print-file-name=libclang_rt.asan-x86_64.so)
[ -f "$runtime" ] || { echo "sanitize: no AddressSanitizer runtime ($runtime)" >&2; exit 1; }
runtime_dir=$(dirname "$runtime")
symbolizer=$(command -v llvm-symbolizer-16)

reports="$PWD/$build/sanitizer-reports"
mkdir -p "$build"
java=$(readlink -f "$(command -v java)")
cat >"$build/java-with-sanitizer" <<JAVA
#!/bin/sh
# The JVM with the sanitizer runtime loaded first. It handles SIGSEGV itself and keeps its memory to
# the end: no signal handler and no leak check there.
export LD_PRELOAD="$runtime"
export ASAN_OPTIONS="detect_leaks=0:handle_segv=0:allow_user_segv_handler=1:log_path=$reports/asan-jvm:log_exe_name=1"
exec "$java" "\$@"
JAVA
chmod +x "$build/java-with-sanitizer"

# One tree for the suite and the fuzz targets. The runtime is shared (-shared-libasan), so that the
# JNI library can be loaded into a JVM that preloads it; executables find it by their run path.
flags="-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined -shared-libasan"
link="-fsanitize=address,undefined -shared-libasan -Wl,-rpath,$runtime_dir"
CC=clang-16 CXX=clang++-16 cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDOTRA_FUZZ=ON \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$link" \
  -DCMAKE_SHARED_LINKER_FLAGS="$link" -DJava_JAVA_EXECUTABLE="$PWD/$build/java-with-sanitizer" >/dev/null
cmake --build "$build" -j"$jobs"
cmake --build "$build" -j"$jobs" --target fuzz_all

rm -rf "$reports"
mkdir -p "$reports"
export ASAN_SYMBOLIZER_PATH=$symbolizer
# verify_asan_link_order=0: the installation test builds programs against the installed (instrumented)
# libraries, where the runtime is loaded but not first in the library list.
export ASAN_OPTIONS="detect_leaks=1:verify_asan_link_order=0:log_path=$reports/asan:log_exe_name=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:log_path=$reports/ubsan:log_exe_name=1"
status=0
# StrokeOutline.SameTextAsThePlainWriter compares the fast stroke writer with the printf one also on
# not-a-number results, whose sign clang's code does not keep the same in both (a "-nan" against a
# "nan"); it runs in tools/test.sh.
ctest --test-dir "$build" --output-on-failure -j"$jobs" --timeout 900 -E '^StrokeOutline\.SameTextAsThePlainWriter$' ||
  status=1

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:log_path=$reports/asan-fuzz:log_exe_name=1"
FUZZ_BUILD_DIR=$build bash tools/fuzz.sh --replay || status=1
if [ "$fuzz_seconds" -gt 0 ]; then
  # Two or more targets at once where there are cores for them (about a minute each by default).
  parallel=$(( jobs / 3 > 1 ? jobs / 3 : 1 ))
  mapfile -t targets < <(bash tools/fuzz.sh --list)
  pids=()
  for t in "${targets[@]}"; do
    FUZZ_BUILD_DIR=$build bash tools/fuzz.sh "$t" "$fuzz_seconds" >"$build/fuzz-$t.log" 2>&1 &
    pids+=("$!:$t")
    while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do wait -n || true; done
  done
  for entry in "${pids[@]}"; do
    if wait "${entry%%:*}"; then
      grep -h '^#[0-9]*.*DONE' "$build/fuzz-${entry#*:}.log" | sed "s/^/fuzz ${entry#*:}: /" || true
    else
      echo "sanitize: fuzzing ${entry#*:} found a failure:" >&2
      tail -n 60 "$build/fuzz-${entry#*:}.log" >&2
      status=1
    fi
  done
fi

if [ -n "$(ls -A "$reports")" ]; then
  echo "sanitize: sanitizer reports (each fails the run):" >&2
  for f in "$reports"/*; do echo "--- $f" >&2; cat "$f" >&2; done
  status=1
fi
[ "$status" -eq 0 ] && echo "sanitize: clean"
exit "$status"
