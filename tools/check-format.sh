#!/usr/bin/env bash
# Checks that every tracked C++ file (*.cpp, *.h) is formatted as .clang-format describes. Lists the
# files that are not, with the number of lines clang-format would change, and exits 1 when there is
# any; 0 when all are formatted. Fix a file with `clang-format -i FILE`.
set -uo pipefail
cd "$(dirname "$0")/.."
format=${CLANG_FORMAT:-clang-format}
if ! command -v "$format" >/dev/null; then
    echo "$0: $format not found (Debian package clang-format)" >&2
    exit 2
fi
bad=0
lines=0
while IFS= read -r -d '' file; do
    changed=$("$format" --style=file "$file" | diff "$file" - | grep -c '^[<>]')
    if [[ $changed -gt 0 ]]; then
        echo "not formatted: $file ($changed lines)"
        bad=$((bad + 1))
        lines=$((lines + changed))
    fi
done < <(git ls-files -z -- '*.cpp' '*.h')
if [[ $bad -gt 0 ]]; then
    echo "$bad files not formatted ($lines lines would change)"
    exit 1
fi
echo "all C++ files formatted"
