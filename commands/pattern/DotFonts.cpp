/*
 * Writes the PostScript of the Type 3 fonts that draw the pattern, so that rows of dots can be
 * shown as strings. The one-dot font gives each dot its own character, while the multi-dot font
 * builds lookup tables that turn one character into several dots or a run. Both define /TalvoFont,
 * and their character codes must match those DotRows.cpp writes. The grid step ngs has to be
 * defined before a font is written, since FontBBox evaluates it at once.
 */
#include "commands/pattern/DotFonts.h"

#include <algorithm>
#include <cmath>

#include "commands/pattern/PostScriptText.h"

namespace dotra {

namespace {

// Round dots: filled circles of radius nprad (nprad2 for the big ones) around their centres.
void write_round_dot_procs(OutputSink& sink, bool big_dots) {
    // CharProcs stays open here; the first end that write_one_dot_font writes after the procedures
    // closes it.
    write_lines(sink, {"CharProcs begin\n", " /.notdef { } def\n",
                       " /d_u {ngsh ngsh ngo add nprad 0 360 arc closepath fill}!\n",
                       " /d_d {ngsh ngsh ngo sub nprad 0 360 arc closepath fill}!\n",
                       " /d_l {ngsh ngo sub ngsh nprad 0 360 arc closepath fill}!\n",
                       " /d_r {ngsh ngo add ngsh nprad 0 360 arc closepath fill}!\n",
                       " /d_n {ngsh ngsh nprad 0 360 arc closepath fill}!\n"});
    if (big_dots)
        write_lines(sink, {" /d_U {ngsh ngsh ngo add nprad2 0 360 arc closepath fill}!\n",
                           " /d_D {ngsh ngsh ngo sub nprad2 0 360 arc closepath fill}!\n",
                           " /d_L {ngsh ngo sub ngsh nprad2 0 360 arc closepath fill}!\n",
                           " /d_R {ngsh ngo add ngsh nprad2 0 360 arc closepath fill}!\n",
                           " /d_N {ngsh ngsh nprad2 0 360 arc closepath fill}!\n"});
}

// Dots snapped to printer pixels: squares of whole pixels (at least 2 by 2) with the displacement
// rounded to whole pixels, as the direct PDF's stencil draws them. A renderer that smooths edges
// (MuPDF) paints a 1.4-pixel circle as a grey its 1-bit screen breaks apart; a square on the pixel grid
// it paints black. The sizes are defined beside the geometry, outside the font.
void write_square_dot_sizes(OutputSink& sink, const DotGeometry& g) {
    const double px = g.dpi / 25.4 * g.dotscale;  // printer pixels a font unit
    // For example, at 600 dpi and scale 0.98778, px is 23.333: a radius of 0.04 gives 1.87 pixels,
    // rounded to 2, so the side is 0.0857 font units. px must be positive because the sizes are
    // divided by it.
    auto side = [&](double r) { return std::max(2.0, std::round(2 * r * px)) / px; };
    sink.write_format("/nps %.6f def /nps2 %.6f def /ngoq %.6f def\n", side(g.rad), side(g.rad2),
                      std::round(g.offset * px) / px);
    // npsq takes centre x, centre y and side, moves both coordinates back by half the side and
    // fills the square from that corner.
    sink.write_text(
        "/npsq {3 1 roll 2 index 2 div sub exch 2 index 2 div sub exch 3 -1 roll dup rectfill}!\n");
}

void write_square_dot_procs(OutputSink& sink, bool big_dots) {
    write_lines(sink, {"CharProcs begin\n", " /.notdef { } def\n", " /d_u {ngsh ngsh ngoq add nps npsq}!\n",
                       " /d_d {ngsh ngsh ngoq sub nps npsq}!\n", " /d_l {ngsh ngoq sub ngsh nps npsq}!\n",
                       " /d_r {ngsh ngoq add ngsh nps npsq}!\n", " /d_n {ngsh ngsh nps npsq}!\n"});
    if (big_dots)
        write_lines(sink,
                    {" /d_U {ngsh ngsh ngoq add nps2 npsq}!\n", " /d_D {ngsh ngsh ngoq sub nps2 npsq}!\n",
                     " /d_L {ngsh ngoq sub ngsh nps2 npsq}!\n", " /d_R {ngsh ngoq add ngsh nps2 npsq}!\n",
                     " /d_N {ngsh ngsh nps2 npsq}!\n"});
}

}  // namespace

void write_one_dot_font(OutputSink& sink, bool big_dots, const DotGeometry* snapped) {
    // These names must stay outside the font dictionary: BuildGlyph runs the glyph procedures
    // without putting that dictionary on the stack, so they would not be found there.
    if (snapped) write_square_dot_sizes(sink, *snapped);
    write_lines(sink, {"8 dict begin\n", "/FontType 3 def\n", "/FontMatrix [1 0 0 1 0 0] def\n",
                       "/FontBBox [0 0 ngs ngs] def\n\n", "/Encoding 256 array def\n",
                       "0 1 255 {Encoding exch /.notdef put} for\n", "Encoding 117 /d_u put\n",
                       "Encoding 100 /d_d put\n", "Encoding 108 /d_l put\n", "Encoding 114 /d_r put\n",
                       "Encoding 46 /d_n put\n\n"});
    // A big dot has the code of its small dot minus 32 (117 becomes 85, 46 becomes 14), which is
    // the subtraction big_small_row makes.
    if (big_dots)
        write_lines(sink, {"Encoding 85 /d_U put\n", "Encoding 68 /d_D put\n", "Encoding 76 /d_L put\n",
                           "Encoding 82 /d_R put\n", "Encoding 14 /d_N put\n\n"});
    sink.write_text(big_dots ? "/CharProcs 10 dict def\n" : "/CharProcs 6 dict def\n");
    if (snapped) {
        write_square_dot_procs(sink, big_dots);
    } else {
        write_round_dot_procs(sink, big_dots);
    }
    // BuildGlyph advances one grid step per character, and a glyph name missing from CharProcs
    // falls back to .notdef, which draws nothing.
    write_lines(sink,
                {"end\n\n", "/BuildGlyph\n{\n", "ngs 0\n", "0 0 ngs ngs\n", "setcachedevice\n",
                 "exch /CharProcs get exch\n", "2 copy known not {pop /.notdef} if\n", "get exec\n",
                 "} bind def\n", "/BuildChar {1 index /BuildGlyph get exec} bind def\n", "currentdict\n",
                 "end\n\n", "/TalvoFont exch definefont pop\n", "/TalvoFont ffi fst\n"});
}

// Glyph numbers follow the encoder in DotRows.cpp: 0 to 3 are single dots, 4 to 19 pairs, 20 to 83
// triples, 84 to 91 runs of undisplaced dots and 92 to 101 empty runs. A change to either side
// needs the same change in the other.
void write_multi_dot_font(OutputSink& sink) {
    // fssm fills fsma with direction numbers, first dot varying fastest: the pair u, d (1, 3) is
    // glyph 4 + 1 + 4 * 3 = 17, with its directions at fsma 30 and 31. fssf records each glyph's
    // fsma offset, dot count and repeat count in fssc, plus its width and box. mdot draws from
    // these, direction 4 meaning no displacement. fsscc maps character codes to glyph numbers,
    // leaving out 40, 41 and 92, the parentheses and backslash.
    write_lines(
        sink,
        {
            "/ngsh ngs 2 div def /ngon 0 ngo sub def\n",
            "/!{bind def}bind def /ix{index}! /pfor{1 1 3 -1 roll}! /npop{pfor{pop pop}for}!\n",
            "/fsds (df____) def /fswd 256 array def /fsbb 256 array def /fssc 256 array def /fsma 256 array "
            "def "
            "/fscc 256 array def\n",
            "0 1 255{fsbb exch [0 0 ngs ngs] put}for\n",
            "/fssm{2 copy ge{dup pfor{1 sub 4 mul 2 add ix fsma exch 5 ix exch put 4 -1 roll 1 add 4 1 "
            "roll}for 3 "
            "npop}{4 pfor{4 ix exch 1 sub 3 ix 1 add 3 ix fssm 5 -1 roll pop 4 1 roll}for 3 npop}ifelse}!\n",
            "/fssf{pfor{pop 6 3 roll 3 copy 3 array astore fssc 8 ix 3 -1 roll put 2 copy mul ngs mul 0 0 2 "
            "ix ngs 4 "
            "array astore fsbb 9 ix 3 -1 roll put 0 2 array astore\nfswd 8 ix 3 -1 roll put 3 ix mul 6 1 "
            "roll 3 ix "
            "add 6 1 roll 3 ix add 6 1 roll 7 -1 roll 1 add 7 1 roll}for 7 npop}!\n",
            "/mdot{fssc exch get 0 exch aload pop pfor{pop 1 ix 1 3 ix 3 ix add 1 sub{fsma exch get ngsh "
            "[ngo 0 ngon "
            "0 0] 2 ix get add 4 ix add ngsh [0 ngo 0 ngon 0] 3 ix get add nprad 0 360 arc closepath fill "
            "pop 3 -1 "
            "roll ngs add 3 1 roll}for}for 3 npop}!\n",
            "/fsscc{pfor { 1 ix add 1 sub 2 ix exch fscc 3 1 roll exch put exch 1 add exch}for pop}!\n",
            "0 14 26 fsscc 42 50 fsscc 93 163 fsscc pop\n",
            "0 0 1 1 1 0 1 4  fssf\n",
            "4 4 2 1 2 0 1 16 fssf\n",
            "20 36 3 1 3 0 1 64 fssf\n",
            "84 228 1 1 0 0 2 8  fssf\n",
            "0 0 0 1 fssm pop\n",
            "4 0 0 2 fssm pop\n",
            "36 0 0 3 fssm pop\n",
            "fsma 228 4 put\n",
        });
    // Empty runs need only a width: glyph 92 + i advances 2^i grid steps, so glyph 95 moves on by
    // 8.
    sink.write_format(
        "0 1 9{dup 2 exch exp ngs mul 0 2 array astore fswd 3 -1 roll %d add 3 -1 roll put}for\n", 92);
    write_lines(sink, {"10 dict begin\n", "/FontType 3 def\n", "/FontMatrix [1 0 0 1 0 0] def\n",
                       "/FontBBox [0 0 ngs ngs] def\n"});
    // Encoding is indexed by character code, not glyph number. Each entry needs its own copy of
    // fsds, which the next round overwrites; counting upwards leaves no stale digits, as numbers
    // never get shorter.
    sink.write_format(
        "/Encoding 256 array def 0 1 %d{dup 3 string cvs fsds exch 3 exch putinterval Encoding exch "
        "fsds 6 string copy put}for %d 1 255 {Encoding exch /.notdef put} for\n",
        118, 119);
    // Character 108 is glyph 91, the last that draws; 109 to 118 are the empty runs. Both kinds of
    // procedure must take the glyph number off the stack.
    sink.write_format(
        "/CharProcs 256 dict def CharProcs begin /.notdef{pop}def 0 1 %d{Encoding exch get {mdot}!}for "
        "%d 1 %d{Encoding exch get {pop}!}for  end\n",
        108, 109, 118);
    // BuildChar uses the glyph number for width, box and the argument of mdot, but the character
    // code to find the procedure.
    write_lines(
        sink,
        {"/BuildChar{/char exch def /fontdict exch def fscc char get dup /inum exch def fontdict "
         "fontdict /Encoding get char get fswd inum get aload pop fsbb inum get aload pop "
         "setcachedevice exch /CharProcs get exch 2 copy known not{pop /.notdef}if get exec}!\n",
         "currentdict\n", "end\n", "/TalvoFont exch definefont pop\n", "/TalvoFont findfont setfont\n"});
}

void write_font_scale(OutputSink& sink, double dotscale, double origin_shift) {
    sink.write_format("%lf 2.8346456692913385826771653543307 mul dup scale\n\n", dotscale);
    // The shift follows the scale, so it is in font units: an origin shift of -0.15 gives -0.15
    // across and -0.45 up.
    sink.write_format("%.5f %.5f translate\n", origin_shift, origin_shift - 0.3);
}

}  // namespace dotra
