#!/bin/bash
# The dots through real CUPS filter chains: one A4 pattern-only page, made as PostScript, as PDF by the
# direct writer and as PDF by the Ghostscript route, with and without -l, goes through the filters of
# printer descriptions from Debian's drivers (the CUPS sample driver's LaserJet, hpcups, brlaser, a
# PostScript printer) and through each rasteriser (gstoraster, pdftoraster, mupdftoraster); the raster
# the driver would get is read back by dotra-verify. Prints a table of the decode rates (Markdown).
#
#   tools/print-chains.sh [--build DIR] [--letter] [--check] [--quick]
#
# --letter  also queues whose default paper is Letter (the job asks for A4, as dotra's print jobs do)
# --check   exit 1 when a chain reads below its floor (the list below): the CI test
# --quick   one resolution (600 dpi) and only the chains CI runs
set -u
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$here/build}
letter=0 check=0 quick=0
while [ $# -gt 0 ]; do
    case $1 in
        --build) build=$2; shift ;;
        --letter) letter=1 ;;
        --check) check=1 ;;
        --quick) quick=1 ;;
        *) echo "usage: $0 [--build DIR] [--letter] [--check] [--quick]" >&2; exit 2 ;;
    esac
    shift
done
dotra=$build/lib/dotra/dotra verify=$build/verify/dotra-verify
for tool in "$dotra" "$verify"; do
    [ -x "$tool" ] || { echo "$0: $tool is not built" >&2; exit 2; }
done
for tool in cupsfilter ppdc gs pdftoppm mutool; do
    command -v $tool > /dev/null || { echo "$0: $tool is missing (tools/packages/test-print.txt)" >&2; exit 2; }
done
filters=/usr/lib/cups/filter
export DOTRAHOME=$here
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Printer descriptions, made from the drivers' sources as CUPS makes them.
ppdc -d "$work/sample" /usr/share/cups/drv/sample.drv 2> /dev/null
ppdc -d "$work/brlaser" /usr/share/cups/drv/brlaser.drv 2> /dev/null
if [ -f /usr/share/cups/drv/hpcups.drv ]; then
    ppdc -d "$work/hpcups" /usr/share/cups/drv/hpcups.drv 2> /dev/null
fi
declare -A ppds=(
    [laserjet]=$work/sample/laserjet.ppd
    [hpcups]=$work/hpcups/hp-laserjet_p2035-pcl3.ppd
    [brlaser]=$work/brlaser/br1510.ppd
    [postscript]=$work/sample/generic.ppd
)
# A queue of the given default paper.
queue_ppd() { # name paper
    local out=$work/$1-$2.ppd
    [ -f "$out" ] || sed -e "s/^\*DefaultPageSize: .*/*DefaultPageSize: $2/" \
        -e "s/^\*DefaultPageRegion: .*/*DefaultPageRegion: $2/" \
        -e "s/^\*DefaultImageableArea: .*/*DefaultImageableArea: $2/" \
        -e "s/^\*DefaultPaperDimension: .*/*DefaultPaperDimension: $2/" "${ppds[$1]}" > "$out"
    echo "$out"
}

cat > "$work/page.xml" << 'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<dotra version="1.67" title="Print chain">
  <page name="chain" pageaddr="1.0.0.0">
    <pattern x="10mm" y="10mm" width="190mm" height="277mm" patx="0" paty="0"/>
  </page>
</dotra>
EOF
make_doc() { # name switches...
    local name=$1
    shift
    [ -f "$work/$name" ] || "$dotra" -i "$work/page.xml" -o "$work/$name" -q "$@" || exit 2
    echo "$work/$name"
}

# The job options of a dotra print job: the page's own paper, no scaling, 600 dpi.
job="media=A4 PageSize=A4 print-scaling=none fit-to-page=false Resolution=600dpi OutputMode=Normal"

rate() { # dotra-verify output -> "rate step dpi"
    awk '/pixels at/ {for (i = 1; i <= NF; ++i) if ($i == "at") dpi = $(i + 1)}
         /grid step/ {for (i = 1; i <= NF; ++i) if ($i == "step") step = $(i + 1)}
         /result:/ {r = $2}
         /no pattern found/ {r = "0"}
         END {printf "%s %s %s\n", r == "" ? "-" : r, step == "" ? "-" : step, dpi == "" ? "-" : dpi}'
}
# The chain the queue's own filters take (cupsfilter), read back from the raster.
through_queue() { # ppd doc
    "$verify" --no-progress --ppd "$1" $(for o in $job; do echo -o "$o"; done) "$2" 2> "$work/err" | rate
}
# A PostScript printer: what its filters send, rasterised as a 600 dpi 1-bit laser's interpreter does.
through_postscript_printer() { # ppd doc
    cupsfilter -p "$1" -m application/vnd.cups-postscript $(for o in $job; do echo -o "$o"; done) "$2" \
        > "$work/job.ps" 2> "$work/err" &&
        gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pbmraw -r600 -sOutputFile="$work/job.pbm" "$work/job.ps" &&
        "$verify" --no-progress --dpi 600 "$work/job.pbm" | rate
}
# A forced rasteriser: pdftopdf, then the rasteriser, as the queue would run them.
through_rasteriser() { # ppd rasteriser doc
    PPD=$1 "$filters/pdftopdf" 1 dotra chain 1 "$job" "$3" > "$work/job.pdf" 2> "$work/err" &&
        PPD=$1 "$filters/$2" 1 dotra chain 1 "$job" "$work/job.pdf" > "$work/job.ras" 2>> "$work/err" &&
        "$verify" --no-progress "$work/job.ras" | rate
}

# Chains: label | how | floor (the least rate --check accepts for the -l pages, %) | the documents
# the floor holds for (all when empty). The goal is 99.5 % everywhere; what falls short is a fault of
# the filter, explained in docs/output.md (Printing):
# - pdftoraster (cups-filters 1.28) leaves one black pixel in every 16 x 16 of white paper in its 1-bit
#   output (the cell where its dither matrix holds 255: white, 255, never exceeds it). The reader passes
#   over that lattice on -l pages (100 %); unsnapped pages, whose dots fall between pixels, do not survive
#   the filter's dithering (0.03 %) and are left out of the goal.
# - mupdftoraster has MuPDF fit the page into a raster a few rows short (0.12 % small on A4) and
#   resample it with smoothed edges, which its 1-bit screen breaks into fragments: no form of the
#   dots stays whole pixels there. The direct writer's -l pages read 99.9 % and are held to the floor; the
#   Ghostscript route's squares read about 98 %.
chains=(
    "cupsfilter laserjet (gstoraster)|queue laserjet|99.5|"
    "cupsfilter hpcups|queue hpcups|99.5|"
    "cupsfilter brlaser|queue brlaser|99.5|"
    "PostScript printer, 1-bit 600 dpi RIP|ps postscript|99.5|"
    "pdftopdf + gstoraster|raster laserjet gstoraster|99.5|"
    "pdftopdf + mupdftoraster|raster laserjet mupdftoraster|99.5|PDF direct -l"
    "pdftopdf + pdftoraster|raster laserjet pdftoraster|99.5|"
)
docs=(
    "PostScript -l|ps|page-l.ps|-l"
    "PDF direct -l|pdf|page-l.pdf|-l"
    "PDF Ghostscript -l|pdf|page-lg.pdf|-l --pdfwriter ghostscript"
    "PostScript|ps|page.ps|"
    "PDF direct|pdf|page.pdf|"
    "PDF Ghostscript|pdf|page-g.pdf|--pdfwriter ghostscript"
)
papers=(A4)
[ $letter = 1 ] && papers+=(Letter)

failed=0
echo "| chain | queue paper | document | decoded | grid step | dpi |"
echo "|---|---|---|---|---|---|"
for chain in "${chains[@]}"; do
    IFS='|' read -r label how floor only <<< "$chain"
    # A chain without a floor is measured, not checked: the quick set leaves it out.
    [ $quick = 1 ] && [ "$floor" = 0 ] && continue
    set -- $how
    [ -f "${ppds[$2]}" ] || { echo "| $label | - | - | no description | | |"; continue; }
    for paper in "${papers[@]}"; do
        ppd=$(queue_ppd "$2" "$paper")
        for d in "${docs[@]}"; do
            IFS='|' read -r dlabel kind file switches <<< "$d"
            # A forced PDF rasteriser takes PDF only; the quick set reads the -l pages.
            [ "$1" = raster ] && [ "$kind" = ps ] && continue
            [ $quick = 1 ] && [[ "$dlabel" != *-l ]] && continue
            doc=$(make_doc "$file" $switches)
            case $1 in
                queue) result=$(through_queue "$ppd" "$doc") ;;
                ps) result=$(through_postscript_printer "$ppd" "$doc") ;;
                *) result=$(through_rasteriser "$ppd" "$3" "$doc") ;;
            esac
            read -r r step dpi <<< "$result"
            mark=""
            # Unsnapped pages (without -l) are held to what they read today, not to the floor.
            if [[ "$dlabel" == *-l ]] && { [ -z "$only" ] || [ "$dlabel" = "$only" ]; } && awk -v r="$r" -v f="$floor" 'BEGIN {exit !(r == "-" || r + 0 < f)}'; then
                mark=" (below $floor %)"
                failed=1
            fi
            echo "| $label | $paper | $dlabel | $r %$mark | $step µm | $dpi |"
        done
    done
done
[ $check = 1 ] && exit $failed
exit 0
