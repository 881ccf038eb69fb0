// The three built-in key symbols of the keyboard rows: labels of exactly one byte (8, 1, 5) drawn as
// vector graphics with the procedures of Ghostscript's EPS writer (provided by the document prolog).
#pragma once

namespace dotra::key_symbols {

struct KeySymbol {
    char byte;
    double tx, ty;           // origin of the drawing in its own coordinates
    const char* postscript;  // written between the placement and "restore"
};

constexpr KeySymbol kKeySymbols[] = {
    {8, 36, 26,
     "GS_epswrite_2_0_1001 begin /pagesave save store 197 dict begin 0.1 0.1 scale gsave mark Q q 0 0 250000 "
     "250000 re Y 4.9975 w 2.6131 M\n1 J 1 j 503.55 301.41 -102.96 0 S 404.19 284.85 -33.84 16.56 33.84 "
     "16.56 0 -33.12 f* cleartomark end end pagesave restore\n"},
    {1, 34, 37,
     "GS_epswrite_2_0_1001 begin /pagesave save store 197 dict begin 0.1 0.1 scale gsave mark Q q 0 0 250000 "
     "250000 re Y\n 419.74 346.77 -33.84 0 0 48.24 -18.72 0 36 36 36 -36 -19.44 0 0 -48.24 H 403.18 423.09 "
     "-23.04 -22.32 11.52 0 0 -48.96 22.32 0 ^ 11.52 0 -22.32 22.32 f* 419.74 346.77 -33.84 0 0 48.24 -18.72 "
     "0 36 36 36 -36 -19.44 0 0 -48.24 H\n 403.18 423.09 -22.32 -22.32 10.8 0 0 -48.96 22.32 0 ^ 11.52 0 "
     "-22.32 22.32 f* cleartomark end end pagesave restore\n"},
    {5, 21, 15,
     "GS_epswrite_2_0_1001 begin /pagesave save store 197 dict begin 0.1 0.1 scale gsave mark Q q 0 0 250000 "
     "250000 re Y 4.9975 w 2.6131 M\n218.055 127.766 48.9609 27.3594 re S 1 J 218.05 155.13 34.56 41.04 "
     "41.04 0 -27.36 -42.48 0.72 -25.2 25.92 40.32 0 27.36 S cleartomark end end pagesave restore\n"},
};

}  // namespace dotra::key_symbols
