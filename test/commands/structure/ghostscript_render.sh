#!/usr/bin/env bash
# Renders engine output with Ghostscript for every prolog kind: documents without pages, with crop
# marks and page features, and with hand-written pages that close their two dictionaries
# ("end end") before showpage as the page end does. Fails on any PostScript error, and when the
# dictionary or operand stack is left unbalanced.
set -euo pipefail
dotra=$1 gs=$2 home=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

page() {  # a page body in the shape the page commands write; $1: the crop-mark call, if any
  cat <<PAGE
  <postscript data="/sbs 11.339 def /!{bind def}bind def /mt{moveto}! 0.0 0.0 0.0 1.0 scmykF gsave 1 dup scale 72 72 mt 200 200 lineto stroke grestore"/>
  <postscript data="0 0 0 1 (TalvoPattern) 0 /tint exch def findcmykcustomcolor true setoverprint tint 1 exch sub setcustomcolor 1 1 1 1 (Registration) 0 /tint exch def findcmykcustomcolor true setoverprint tint 1 exch sub setcustomcolor ${1:-}"/>
  <postscript data="save 10 10 translate GS_epswrite_2_0_1001 begin /pagesave save store 197 dict begin 0.1 0.1 scale gsave mark Q q 0 0 250000 250000 re Y 4.9975 w 2.6131 M 1 J 1 j 503.55 301.41 -102.96 0 S 404.19 284.85 -33.84 16.56 33.84 16.56 0 -33.12 f* cleartomark end end pagesave restore restore"/>
  <postscript data="save GS_epswrite_2_0_1001 begin /pagesave save store 197 dict begin 0.1 0.1 scale gsave mark Q q 0 0 250000 250000 re Y 419.74 346.77 -33.84 0 0 48.24 -18.72 0 36 36 36 -36 -19.44 0 0 -48.24 H 403.18 423.09 -23.04 -22.32 11.52 0 0 -48.96 22.32 0 ^ 11.52 0 -22.32 22.32 f* cleartomark end end pagesave restore restore"/>
  <postscript data="save GS_epswrite_2_0_1001 begin /pagesave save store 197 dict begin 0.1 0.1 scale gsave mark Q q 0 0 250000 250000 re Y 4.9975 w 2.6131 M 218.055 127.766 48.9609 27.3594 re S 1 J 218.05 155.13 34.56 41.04 41.04 0 -27.36 -42.48 0.72 -25.2 25.92 40.32 0 27.36 S cleartomark end end pagesave restore restore"/>
  <postscript data="gsave /CourierStd findfont 3.25 scalefont setfont 10 10 moveto (12.0.0.1 - O) show grestore"/>
  <postscript data="0.2 0.7 0.1 0.4 scmykF 10 10 moveto 50 50 lineto stroke end end showpage"/>
PAGE
}

echo '<dotra version="1.67"/>' > empty.xml
# A definition made on one page (a form, say) is still there on the next one.
{ echo '<dotra version="1.67" title="pages" duplex="1" numcopies="1">'
  echo '<postscript data="/formonpageone 1 def"/>'; page
  echo '<postscript data="formonpageone pop"/>'; page
  echo '</dotra>'; } > pages.xml
{ echo '<dotra version="1.67">'; page "595 842 cropmarks"; echo '</dotra>'; } > crop.xml

cat > real.xml <<'REAL'
<?xml version="1.0"?>
<dotra version="1.67" title="pages">
  <page name="one"><pattern x="20mm" y="20mm" width="30mm" height="20mm"/></page>
  <page name="two"><drawingarea x="10mm" y="10mm" width="50mm" height="50mm" pageaddr="12.0.0.1"/></page>
</dotra>
REAL

failures=0
check() {  # name, dotra switches...
  local name=$1; shift
  if ! "$dotra" "$@" -o "$name.ps" > "$name.log" 2>&1; then
    echo "FAIL dotra $name"; cat "$name.log"; failures=$((failures + 1)); return
  fi
  # After the last page two dictionaries stay open for a next page (3 + 2 in Ghostscript).
  local result
  if ! result=$("$gs" -q -dBATCH -dNOPAUSE -sDEVICE=nullpage "$name.ps" -c "countdictstack == count ==" 2>&1); then
    echo "FAIL gs $name: $result"; failures=$((failures + 1)); return
  fi
  if [ "$(printf '%s' "$result" | tr '\n' ' ')" != "5 0" ]; then
    echo "FAIL stacks $name: $result"; failures=$((failures + 1)); return
  fi
  echo "ok $name"
}

export DOTRAHOME=$home
for kind in default k2cmy twocomp pdfx1a raw; do
  check "empty-$kind" -i empty.xml -p$kind
  check "pages-$kind" -i pages.xml -p$kind
done
check crop -i crop.xml -c 3mm
check laser -i pages.xml -l -f

# Pages written by the page commands, once they are part of the engine.
if "$dotra" -i real.xml -o probe.ps 2>&1 | grep -q "Don't know how to handle page"; then
  echo "skip real pages: no page commands in this build"
else
  for kind in default k2cmy twocomp pdfx1a raw; do
    for renderer in 0 1 2 3; do check "real-$kind-$renderer" -i real.xml -p$kind -d$renderer; done
  done
  check real-crop -i real.xml -c 3mm
  check real-laser -i real.xml -l
fi

# Page images of the hand-written pages: two pages, each drawn.
"$gs" -q -dBATCH -dNOPAUSE -sDEVICE=pnggray -r20 -sOutputFile=page%d.png pages-default.ps
[ -s page1.png ] && [ -s page2.png ] || { echo "FAIL no page images"; failures=$((failures + 1)); }
exit $failures
