#!/usr/bin/env bash
# The whole suite under AddressSanitizer and UndefinedBehaviorSanitizer (the sanitize preset: clang 16,
# build directory build/sanitize), then every fuzz corpus replayed and a short fuzzing run per target.
#   bash tools/sanitize.sh                 (SANITIZE_BUILD_DIR: build directory, default build/sanitize;
#                                           FUZZ_SECONDS: seconds per target, 0 for none; by default
#                                           60 with eight or more cores, down to 20 with two)
# Every sanitizer report is written to a file, also one from a program whose test passed (a test that
# expects a failing exit code would not notice an abort); any report fails the run and is printed.
# The JVM tests run with the sanitizer runtime preloaded into the JVM (the preset's java is
# tools/java-with-sanitizer). The sanitize test preset leaves out the installation tests, the two
# checks that run only outside programs on data files (the sanitizers see none of the project's code
# there) and the print chains (their time goes to cupsfilter and Ghostscript; the raster reader and the
# engine they run are tested under the sanitizers on their own).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
build=${SANITIZE_BUILD_DIR:-build/sanitize}
jobs=$(nproc)
fuzz_seconds=${FUZZ_SECONDS:-$(( jobs >= 8 ? 60 : (jobs <= 2 ? 20 : jobs * 15 / 2) ))}
runtime=$(clang-16 -print-file-name=libclang_rt.asan-x86_64.so)
[ -f "$runtime" ] || { echo "sanitize: no AddressSanitizer runtime ($runtime)" >&2; exit 1; }
# The preset's run path names the runtime's directory of Debian's clang 16.
[ "$(dirname "$runtime")" = /usr/lib/llvm-16/lib/clang/16/lib/linux ] ||
  { echo "sanitize: the runtime is not where the sanitize preset expects it: $runtime" >&2; exit 1; }
symbolizer=$(command -v llvm-symbolizer-16)
# The outside programs' time limits guard users against a hung Ghostscript; on a loaded or slow CI
# machine a one-page run has taken longer than a minute, so the suite gives them five times the time
# (the tests of the limits set their own scale).
export DOTRA_TIME_SCALE=${DOTRA_TIME_SCALE:-5}

reports="$PWD/$build/sanitizer-reports"
cmake --preset sanitize -B "$build" >/dev/null
cmake --build "$build" -j"$jobs"
cmake --build "$build" -j"$jobs" --target fuzz_all

rm -rf "$reports"
mkdir -p "$reports"
export SANITIZER_REPORTS=$reports
export ASAN_SYMBOLIZER_PATH=$symbolizer
# verify_asan_link_order=0: programs built against the instrumented libraries load the runtime, but
# not first in the library list.
export ASAN_OPTIONS="detect_leaks=1:verify_asan_link_order=0:log_path=$reports/asan:log_exe_name=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:log_path=$reports/ubsan:log_exe_name=1"
status=0
ctest --preset sanitize --test-dir "$build" -j"$jobs" || status=1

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
