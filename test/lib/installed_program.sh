#!/usr/bin/env bash
# Installs the build tree into a temporary prefix, moves the installation elsewhere and checks that the
# installed dotra finds its own data directory without DOTRAHOME (and not the source tree's).
set -uo pipefail
cmake=$1
build=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

"$cmake" --install "$build" --prefix "$work/prefix" > "$work/install.log" 2>&1 || {
    cat "$work/install.log"
    exit 1
}
mv "$work/prefix" "$work/moved"
bin="$work/moved/bin/dotra"
home="$work/moved/share/dotra"
[ -x "$bin" ] || fail "dotra not installed"
for file in data/dotra.xml data/prolog/default.inc data/prolog/gsdict.inc data/colorseparationdict.inc; do
    [ -f "$home/$file" ] || fail "$file not installed"
done

cd "$work"
echo '<dotra version="1.67"/>' > in.xml
env -u DOTRAHOME "$bin" -i in.xml -o out.ps 2> err.txt || fail "installed dotra: $(cat err.txt)"
grep -q "^%%EOF$" out.ps || fail "installed dotra output"

# A template file of its own in the installation shows which data directory the program read.
cat > "$home/data/dotra.xml" <<'EOF'
<property-root>
  <pagetemplate id="0" name="probe" width="10" height="20"/>
  <segment template="probe" address="0"/>
</property-root>
EOF
line=$(env -u DOTRAHOME "$bin" -@ 0.1.0.1 2> err.txt) || fail "conversion query: $(cat err.txt)"
[ "$line" = "Page 0.1.0.1 is on x=10 y=20" ] || fail "the installed data directory was not used: $line"

exit $failures
