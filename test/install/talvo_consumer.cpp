// Uses the document API of an installed libtalvo_dll.so through <talvo/TalvoApi.h> alone; with an
// output file as second argument it also writes a one-page document through the installed engine.
#include <talvo/TalvoApi.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) return 64;
    talvo::PatternSpace* space = talvo::PatternSpace_Load(argv[1]);
    if (!space) {
        std::fprintf(stderr, "PatternSpace_Load failed for %s\n", argv[1]);
        return 1;
    }
    int width = talvo::PatternSpace_GetWindowWidth(space);
    talvo::TalvoDoc* doc = talvo::TalvoDoc_Create();
    int set = talvo::TalvoDoc_SetPatternSpace(doc, space);
    int written = 0;
    if (argc == 3 && set >= 0) {
        talvo::DocPage* page = talvo::TalvoDoc_AddPage(doc, "0.0.0.0", "p", 100, 100);
        written = page ? talvo::TalvoDoc_GeneratePatternFile(doc, argv[2]) : -1;
    }
    talvo::TalvoDoc_Delete(doc);
    talvo::PatternSpace_Delete(space);
    if (width <= 0 || set < 0 || written != 0) {
        std::fprintf(stderr, "window width %d, SetPatternSpace %d, GeneratePatternFile %d\n", width, set,
                     written);
        return 1;
    }
    std::puts("talvo consumer: ok");
    return 0;
}
