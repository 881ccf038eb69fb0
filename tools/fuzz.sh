#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ (the sanitize preset: clang 16, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs them.
#   bash tools/fuzz.sh TARGET [SECONDS] [libFuzzer options...]   fuzz one target (default 60 s)
#   bash tools/fuzz.sh --replay [TARGET...]                       run every input of the corpora once
#   bash tools/fuzz.sh --list                                      the targets
# TARGET is engine_xml, template_files, hive_text, pattern_space, layout_image, page_reader or
# picture_files (or fuzz_<name>).
# FUZZ_BUILD_DIR names the build directory (default build-fuzz). The seeds in fuzz/corpus/<target> are
# read, never written: what a run finds goes into <build>/fuzz-corpus/<target>, and an input that makes
# a target fail into <build>/fuzz-artifacts/<target>/ (the run then fails).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${FUZZ_BUILD_DIR:-build-fuzz}
targets=(engine_xml template_files hive_text pattern_space layout_image page_reader picture_files)

usage() { sed -n '2,11p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }

build_targets() {
  # The sanitize preset (clang 16, AddressSanitizer and UndefinedBehaviorSanitizer, the fuzz targets).
  [ -f "$build/CMakeCache.txt" ] || cmake --preset sanitize -B "$build" >/dev/null
  cmake --build "$build" --target fuzz_all -j"${FUZZ_JOBS:-$(nproc)}" >/dev/null
}

name_of() { local t=${1#fuzz_}; for known in "${targets[@]}"; do [ "$t" = "$known" ] && { echo "$t"; return; }; done
  echo "fuzz: unknown target $1 (${targets[*]})" >&2; exit 2; }

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:symbolize=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
symbolizer=$(command -v llvm-symbolizer-16 || command -v llvm-symbolizer || true)
[ -n "$symbolizer" ] && export ASAN_SYMBOLIZER_PATH=$symbolizer

case "${1:-}" in
  "" | -h | --help) usage ;;
  --list) printf '%s\n' "${targets[@]}"; exit 0 ;;
  --replay)
    shift
    build_targets
    [ $# -gt 0 ] || set -- "${targets[@]}"
    for t in "$@"; do
      t=$(name_of "$t")
      dirs=(fuzz/corpus/"$t")
      [ -d "$build/fuzz-corpus/$t" ] && dirs+=("$build/fuzz-corpus/$t")
      count=$(find "${dirs[@]}" -type f | wc -l)
      echo "fuzz: replaying $count inputs of $t"
      find "${dirs[@]}" -type f -print0 | xargs -0 -r "$build/fuzz/fuzz_$t" -close_fd_mask=3 -timeout=60 \
        -rss_limit_mb=4096 >"$build/replay-$t.log" 2>&1 || { cat "$build/replay-$t.log" >&2; echo "fuzz: $t failed on its corpus" >&2; exit 1; }
    done
    exit 0 ;;
esac

t=$(name_of "$1")
seconds=${2:-60}
shift $(( $# >= 2 ? 2 : 1 ))
build_targets
mkdir -p "$build/fuzz-corpus/$t" "$build/fuzz-artifacts/$t"
echo "fuzz: $t for $seconds s"
"$build/fuzz/fuzz_$t" "$build/fuzz-corpus/$t" "fuzz/corpus/$t" -dict="fuzz/dict/$t.dict" \
  -max_total_time="$seconds" -timeout=25 -rss_limit_mb=3072 -max_len=65536 -close_fd_mask=3 \
  -print_final_stats=1 -artifact_prefix="$build/fuzz-artifacts/$t/" "$@"
