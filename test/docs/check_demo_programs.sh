#!/usr/bin/env bash
# Every program that the README and the docs run from the build tree right after `bash tools/demo.sh`
# is one that tools/demo.sh builds.
# check_demo_programs.sh SOURCE_DIR
set -uo pipefail
source=$1
failures=0
targets=$(sed -n 's/.*--target \(.*\)$/\1/p' "$source/tools/demo.sh")
[ -n "$targets" ] || { echo "FAIL: tools/demo.sh builds no named target"; exit 1; }
for doc in "$source/README.md" "$source"/docs/*.md; do
    # The commands of the code block that runs the demo, up to its end.
    programs=$(awk '/^    bash tools\/demo\.sh/ {in_block = 1; next}
                    in_block && /^    / {print; next}
                    in_block && !/^$/ {in_block = 0}' "$doc" |
        grep -o '^ *build/[A-Za-z0-9_/-]*' | sed 's|.*/||' | sort -u)
    for program in $programs; do
        if ! grep -qw -- "$program" <<< "$targets"; then
            echo "FAIL: $(basename "$doc") runs build/.../$program after tools/demo.sh, which builds only: $targets"
            failures=$((failures + 1))
        fi
    done
done
exit $failures
