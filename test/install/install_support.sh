# Sourced by the installation tests. Gives them: work, a temporary directory removed at exit; fail
# MESSAGE, which prints and counts a failure in failures; install_build CMAKE BUILD_DIR PREFIX, which
# installs the build tree into PREFIX (on failure it prints the log and ends the test).
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
install_build() {
    "$1" --install "$2" --prefix "$3" > "$work/install.log" 2>&1 || {
        cat "$work/install.log"
        exit 1
    }
}
