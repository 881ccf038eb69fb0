// The document API: flat functions over handles. Each checks its handles and strings, logs a fixed
// Error message for a missing one and returns the failure value (-1 or null). Caller lengths are in
// the current unit and origin (SetLengthUnit, SetCoordinateOrigin) and become model dots.
//
// Handles returned by TalvoDoc_Create and PatternSpace_Load are owned by the caller (release them with
// TalvoDoc_Delete and PatternSpace_Delete); page and drawing-area handles live as long as their
// document. TalvoDoc_AddPage throws InvalidPageAddressException for an address that does not parse and
// TalvoException for an address component that does not fit its field; functions that take text throw
// TalvoException for text that is not valid UTF-8. Everything else reports through results and the log.
//
// The header stands alone (installed as <talvo/TalvoApi.h>): the handles are opaque to callers.
#pragma once

namespace talvo {

class DocPage;
class DrawingArea;
class PatternSpace;
class TalvoDoc;

TalvoDoc* TalvoDoc_Create();
int TalvoDoc_SetApplicationInfo(TalvoDoc* doc, const char* name, const char16_t* value);
PatternSpace* PatternSpace_Load(const char* path);
int TalvoDoc_SetPatternSpace(TalvoDoc* doc, PatternSpace* space);
int TalvoDoc_SetDotraSwitches(TalvoDoc* doc, const char* switches);
void SetCoordinateOrigin(int code);
void SetLengthUnit(int code);
int CoordinateOrigin();
int LengthUnit();
int PatternSpace_GetWindowWidth(const PatternSpace* space);
int PatternSpace_GetWindowHeight(const PatternSpace* space);
DocPage* TalvoDoc_AddPage(TalvoDoc* doc, const char* pageAddress, const char* name, float width,
                          float height);
int Page_SetApplicationInfo(DocPage* page, const char* name, const char16_t* value);
int Page_AddText(DocPage* page, float top, float left, float angle, const char* text, const char* size,
                 const char* font);
int Page_SetPaperPrintCode(DocPage* page, const char* code);
int Page_AddImage(DocPage* page, const char* imagefile, float top, float left, float width, float height,
                  float angle);
int Page_SetPaperLayoutFile(DocPage* page, const char* paperlayoutfile);
DrawingArea* Page_AddDrawingArea(DocPage* page, const char* name, float top, float left, float width,
                                 float height);
int Page_AddClearPattern(DocPage* page, float top, float left, float width, float height);
int TalvoDoc_GeneratePatternFile(TalvoDoc* doc, const char* outputFile);
void PatternSpace_Delete(PatternSpace* space);
void TalvoDoc_Delete(TalvoDoc* doc);

}  // namespace talvo
