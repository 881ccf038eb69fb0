#!/usr/bin/env bash
# The dotra program as a Linux user meets it: help and version, refused command lines with a
# suggestion, "-" for standard input and output, messages that name the file and the reason, outputs
# that a failed run leaves alone, temporary files beside the output or in TMPDIR, the -d4 run.
set -uo pipefail
dotra=$1
work=$(mktemp -d)
trap 'chmod -R u+w "$work"; rm -rf "$work"' EXIT
cd "$work"
export DOTRAHOME=$2
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
echo '<dotra version="1.67"/>' > in.xml
cat > page.xml <<'EOF'
<dotra version="1.67"><page width="50mm" height="30mm"><pattern x="5mm" y="5mm" width="20mm" height="10mm"/></page></dotra>
EOF
has_gs=1
command -v gs > /dev/null || has_gs=0
# PostScript of two runs compared without the lines that carry the time of the run.
same_document() { diff <(grep -v '^%%CreationDate' "$1") <(grep -v '^%%CreationDate' "$2") > /dev/null; }

# --- help and version
for help in --help -h; do
    "$dotra" $help > out.txt 2> err.txt
    [ $? -eq 0 ] || fail "$help: exit code"
    grep -q '^-- Generic Talvo Pattern Application Tool (DOTRA) 1.67 --$' out.txt || fail "$help: usage text"
    grep -q -- '--version' out.txt || fail "$help: the program's own switches"
    [ ! -s err.txt ] || fail "$help: standard error: $(cat err.txt)"
done
"$dotra" --version > out.txt 2> err.txt || fail "--version: exit code"
[ "$(cat out.txt)" = "dotra 1.67" ] || fail "--version: $(cat out.txt)"
# Help wins wherever it stands, also after a switch that would fail.
"$dotra" -i missing.xml --help > out.txt || fail "help after -i"

# --- refused command lines: exit 2, the message on standard error, nothing written
while IFS='|' read -r args message; do
    rm -f out.ps
    # shellcheck disable=SC2086
    "$dotra" $args > out.txt 2> err.txt
    code=$?
    [ $code -eq 2 ] || fail "'$args': exit code $code"
    grep -qF -- "$message" err.txt || fail "'$args': message: $(cat err.txt)"
    [ "$(tail -1 err.txt)" = "Try 'dotra --help' for more information." ] || fail "'$args': usage hint"
    [ ! -s out.txt ] || fail "'$args': standard output"
    [ ! -e out.ps ] || fail "'$args': wrote out.ps"
done <<'EOF'
-z -i in.xml|dotra: unknown switch -z
-i in.xml --resolutoin 300|unknown global variable or option --resolutoin; did you mean --resolution?
-i in.xml --dotrd 0.05mm|did you mean --dotrad?
-i in.xml --pageadr 1.2.3.4|did you mean --pageaddr?
-i in.xml --nosuchthing 1|unknown global variable or option --nosuchthing
--hlep|did you mean --help?
-help|unknown switch -help; did you mean --help?
--verison|did you mean --version?
-i in.xml -o page.png|output page.png: dotra does not write PNG files
-i in.xml -o scan.JPEG|dotra does not write JPEG files
-i in.xml -o x.PDF|output x.PDF: the suffix chooses the format and is read in lower case; write .pdf for PDF output
-i in.xml -ox.Pcl|write .pcl for PCL output
-i in.xml -qx|-qx: -q takes no value
-i in.xml -12|-12: printers are numbered 1 to 9
-i in.xml -dx|-d x: the dot renderer is a number
-i in.xml -|'-' stands for standard input or output only as the value of -i or -o
-i in.xml stray.xml|stray argument 'stray.xml'
-i in.xml -i other.xml|-i other.xml: only one input file may be given
-i in.xml -o|-o needs a value
-i in.xml --dotrad|--dotrad needs a value
-i in.xml -o - -x map.xml -t .|-x makes its page images from the PostScript file that -o names
EOF
# A near name is not suggested when two are equally near.
"$dotra" -y 2> err.txt
grep -q 'did you mean' err.txt && fail "-y: a suggestion among equally near switches: $(cat err.txt)"

# --- accepted: known global variables, PostScript under any other name
while IFS='|' read -r args out; do
    rm -f "$out"
    # shellcheck disable=SC2086
    "$dotra" $args -o "$out" 2> err.txt || fail "'$args -o $out': $(cat err.txt)"
    grep -q '^%%EOF$' "$out" || fail "'$args -o $out': no PostScript"
done <<'EOF'
-i in.xml --dotrad 0.05mm|a.ps
-i in.xml --resolution 300 --scale in --title T|b.eps
-i in.xml|UPPER.PS
-i in.xml|tmp.AbC123
-i in.xml|noext
EOF

# --- "-" is standard input and standard output
"$dotra" -i - -o - < in.xml > out.txt 2> err.txt || fail "-i - -o -: $(cat err.txt)"
head -1 out.txt | grep -q '^%!PS-Adobe-3.0$' || fail "-i - -o -: output"
"$dotra" -i- -o- < in.xml > out.txt || fail "-i- -o-"
grep -q '^%%EOF$' out.txt || fail "-i- -o-: output"
[ ! -e ./- ] || fail "a file named - was made"
# The black-and-white mode reads its input twice: standard input is kept for the second pass.
if [ $has_gs -eq 1 ]; then
    mkdir spool
    "$dotra" -i page.xml -pbw -o ref-bw.ps 2> err.txt || fail "-pbw from a file: $(cat err.txt)"
    for two_pass in -pbw -d4; do
        TMPDIR=$work/spool "$dotra" -i - $two_pass -o - < page.xml > stdin-bw.ps 2> err.txt ||
            fail "$two_pass from standard input: $(cat err.txt)"
        same_document stdin-bw.ps ref-bw.ps || fail "$two_pass from standard input: another document"
    done
    cat page.xml | TMPDIR=$work/spool "$dotra" -i- -pbw -o stdin-bw.ps 2> err.txt || fail "-i- from a pipe: $(cat err.txt)"
    same_document stdin-bw.ps ref-bw.ps || fail "-i- from a pipe: another document"
    [ -z "$(ls spool)" ] || fail "the copy of standard input stayed: $(ls spool)"
    rm -f ref-bw.ps stdin-bw.ps
fi

# --- messages name the file and the reason; the source position only with -!
echo "keep" > report.ps
while IFS='|' read -r args reason; do
    rm -f new.ps
    # shellcheck disable=SC2086
    "$dotra" $args 2> err.txt
    code=$?
    [ $code -eq 5 ] || fail "'$args': exit code $code"
    grep -q '^dotra: error 5: I/O error$' err.txt || fail "'$args': first line: $(cat err.txt)"
    grep -q '^Error: input or output file could not be opened$' err.txt || fail "'$args': detail"
    grep -qF "dotra: $reason" err.txt || fail "'$args': reason: $(cat err.txt)"
    grep -q 'lib/.*\.cpp:[0-9]' err.txt && fail "'$args': source position without -!"
    [ ! -e new.ps ] || fail "'$args': an output file was made"
done <<'EOF'
-i typo.xml -o report.ps|input typo.xml: No such file or directory
-i typo.xml -o new.ps|input typo.xml: No such file or directory
-i . -o new.ps|input .: Is a directory
-o new.ps|no input file given (-i)
-i in.xml -o no/such/dir/new.ps|output no/such/dir/new.ps: directory no/such/dir: No such file or directory
-i in.xml -o no/such/dir/new.pdf|output no/such/dir/new.pdf: directory no/such/dir: No such file or directory
EOF
[ "$(cat report.ps)" = "keep" ] || fail "a missing input changed the existing output"
"$dotra" -i typo.xml -o report.ps -! > /dev/null 2> err.txt
grep -q '^lib/Engine\.cpp:[0-9]*$' err.txt || fail "-!: source position: $(cat err.txt)"
"$dotra" -i typo.xml -o report.ps -! -! > /dev/null 2> err.txt
grep -q 'lib/.*\.cpp:[0-9]' err.txt && fail "-! twice: source position"

"$dotra" -i in.xml -x no/dir/map.xml 2> err.txt
[ $? -eq 5 ] || fail "image map in a missing directory: exit code"
grep -qx 'dotra: image map no/dir/map.xml: No such file or directory' err.txt || fail "image map: $(cat err.txt)"

# --- a missing image directory is named before the run, not by a trace of Ghostscript's at its end
touch plainfile
while IFS='|' read -r dir reason; do
    "$dotra" -i in.xml -x map.xml -t "$dir" > out.txt 2> err.txt
    [ $? -eq 5 ] || fail "-t $dir: exit code"
    [ "$(cat err.txt)" = "$(printf 'dotra: error 5: I/O error\ndotra: image directory %s (-t): %s' "$dir" "$reason")" ] ||
        fail "-t $dir: $(cat err.txt)"
    [ ! -e map.xml ] || fail "-t $dir: map written"
done <<'EOF'
nodir|No such file or directory
plainfile|Not a directory
EOF

# --- paths longer than 255 characters are refused, not cut
long=$(printf 'a%.0s' $(seq 1 252)).pdf
"$dotra" -i in.xml -o "$long" 2> err.txt
[ $? -eq 2 ] || fail "long output path: exit code"
grep -q 'Error: the path given with -o has 256 characters, more than 255' err.txt || fail "long path: $(cat err.txt)"
ls | grep -q '^aaaa' && fail "long output path: a file was made"

# --- -d4 alone runs the black-and-white mode: the document as -pbw makes it, nothing left behind
if [ $has_gs -eq 1 ]; then
    mkdir bw && cp page.xml bw/ && cd bw
    "$dotra" -i page.xml -d4 -o d4.ps 2> ../err.txt || fail "-d4: $(cat ../err.txt)"
    "$dotra" -i page.xml -pbw -o pbw.ps 2> ../err.txt || fail "-pbw: $(cat ../err.txt)"
    same_document d4.ps pbw.ps || fail "-d4 and -pbw differ"
    grep -q '^%%EOF$' d4.ps || fail "-d4: no document"
    [ "$(ls | sort | tr '\n' ' ')" = "d4.ps page.xml pbw.ps " ] || fail "-d4/-pbw left files: $(ls)"
    # Runs side by side in one directory never share a temporary file.
    for i in 1 2 3 4; do "$dotra" -i page.xml -pbw -o "par$i.ps" 2> "err$i.txt" & done
    wait
    for i in 1 2 3 4; do same_document "par$i.ps" pbw.ps || fail "parallel run $i: $(cat "err$i.txt")"; done
    rm -f err*.txt par*.ps
    [ "$(ls | sort | tr '\n' ' ')" = "d4.ps page.xml pbw.ps " ] || fail "parallel runs left files: $(ls)"
    cd "$work"
fi

# --- page images of runs side by side in one image directory: each run gets its own pages
if [ $has_gs -eq 1 ]; then
    mkdir img
    for name in dark light; do
        grey=0
        [ $name = light ] && grey=0.9
        echo "<dotra version=\"1.67\" title=\"$name\"><page name=\"$name\" width=\"20mm\" height=\"20mm\">" \
            "<postscript data=\"$grey setgray 0 0 60 60 rectfill\"/></page></dotra>" > $name.xml
        "$dotra" -i $name.xml -o $name.ps -x $name-map.xml -t img -r100 2> err.txt || fail "images $name: $(cat err.txt)"
        mv img/${name}_100.png $name-reference.png
    done
    for round in 1 2 3 4; do
        for name in dark light; do
            "$dotra" -i $name.xml -o $name.ps -x $name-map.xml -t img -r100 2> err-$name.txt &
        done
        wait
        for name in dark light; do
            cmp -s img/${name}_100.png $name-reference.png || fail "round $round: $name image: $(cat err-$name.txt)"
        done
    done
    [ "$(ls img | tr '\n' ' ')" = "dark_100.png light_100.png " ] || fail "image directory: $(ls img)"
fi

# --- temporary files when the current directory is not writable: beside the output, else in TMPDIR
mkdir -p locked outdir tmp
if [ "$(id -u)" -eq 0 ]; then locked=/proc; else chmod 555 locked && locked=$work/locked; fi
if [ $has_gs -eq 1 ]; then
    (cd "$locked" && "$dotra" -i "$work/page.xml" -o "$work/outdir/x.pdf") 2> err.txt || fail "pdf beside output: $(cat err.txt)"
    [ -s outdir/x.pdf ] || fail "pdf beside output: no PDF"
    [ "$(ls outdir)" = "x.pdf" ] || fail "pdf beside output: left $(ls outdir)"
    (cd "$locked" && TMPDIR=$work/tmp "$dotra" -i "$work/page.xml" -pbw -o stdout) > bw.ps 2> err.txt ||
        fail "TMPDIR: $(cat err.txt)"
    grep -q '^%%EOF$' bw.ps || fail "TMPDIR: no document"
    [ -z "$(ls tmp)" ] || fail "TMPDIR: left $(ls tmp)"
    # The picture import's temporaries (an EPS converted, its bounding box) take the same way.
    echo "<dotra version=\"1.67\"><page width=\"60mm\" height=\"40mm\"><image src=\"$DOTRAHOME/examples/pictures/logo.eps\"" \
        "x=\"5mm\" y=\"5mm\" width=\"40mm\" height=\"18.5mm\"/></page></dotra>" > picture.xml
    (cd "$locked" && "$dotra" -i "$work/picture.xml" -o "$work/outdir/picture.ps") 2> err.txt ||
        fail "picture beside output: $(cat err.txt)"
    grep -q '^%%EOF$' outdir/picture.ps || fail "picture beside output: no document"
    [ "$(ls outdir | tr '\n' ' ')" = "picture.ps x.pdf " ] || fail "picture beside output: left $(ls outdir)"
fi
(cd "$locked" && TMPDIR=$work/missing "$dotra" -i "$work/page.xml" -o stdout -pbw) > /dev/null 2> err.txt
[ $? -eq 5 ] || fail "no temporary directory: exit code"
grep -qF "Error: no temporary file preconv*.ps could be made in the current directory (" err.txt ||
    fail "no temporary directory: message: $(cat err.txt)"
grep -qF "$work/missing/ (No such file or directory)" err.txt || fail "no temporary directory: TMPDIR named"

exit $failures
