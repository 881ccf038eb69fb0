// Uses the document API of an installed libtalvo_dll.so through <talvo/TalvoApi.h> alone.
#include <talvo/TalvoApi.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) return 64;
    talvo::PatternSpace* space = talvo::PatternSpace_Load(argv[1]);
    if (!space) {
        std::fprintf(stderr, "PatternSpace_Load failed for %s\n", argv[1]);
        return 1;
    }
    int width = talvo::PatternSpace_GetWindowWidth(space);
    talvo::TalvoDoc* doc = talvo::TalvoDoc_Create();
    int set = talvo::TalvoDoc_SetPatternSpace(doc, space);
    talvo::TalvoDoc_Delete(doc);
    talvo::PatternSpace_Delete(space);
    if (width <= 0 || set < 0) {
        std::fprintf(stderr, "window width %d, SetPatternSpace %d\n", width, set);
        return 1;
    }
    std::puts("talvo consumer: ok");
    return 0;
}
