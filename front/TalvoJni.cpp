// The three native methods of org.kelm.pratum.quill.talvo.TalvoUtil. They translate Java arguments into
// calls of the document API, hold the document cycle in process-wide state and never let a C++
// exception reach the Java virtual machine. One call runs at a time: calls from several Java threads
// wait for one another instead of meeting inside Xerces-C or the engine.
#include <jni.h>

#include <array>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "front/DocPage.h"
#include "front/FrontErrors.h"
#include "front/FrontLog.h"
#include "front/JniGuard.h"
#include "front/JniPage.h"
#include "front/PatternSpace.h"
#include "front/TalvoApi.h"
#include "front/TalvoDoc.h"
#include "util/StringPackage.h"
#include "util/Utf16.h"

namespace talvo {
namespace {

// Result codes of the native methods.
constexpr jint kNoPatternSpace = 0;
// Also the result when an exception ends addPage.
constexpr jint kPageRefused = 1;
constexpr jint kGenerationFailed = 2;
// Returned when the engine run fails or throws, and when createDoc left a document without a
// pattern space.
constexpr jint kDrawingAreaRefused = 3;
// The page itself was accepted and remains in the document.
constexpr jint kSuccess = 4;

// Owns both handles from createDoc until release_cycle. The origin is kept here because add_page
// needs it for its own geometry.
struct CallState {
    TalvoDoc* doc = nullptr;
    PatternSpace* space = nullptr;
    int origin = 0;
};
// Carries the document from one native call to the next: createDoc fills it, addPage works on it,
// and a successful generatePatternFile empties it.
CallState g_state;

// The tests avoid the Error lines that the API logs for null handles. Clearing the pointers makes
// a second release harmless and lets the API refuse an addPage that comes after the cycle has
// ended.
void release_cycle() {
    if (g_state.space) PatternSpace_Delete(g_state.space);
    if (g_state.doc) TalvoDoc_Delete(g_state.doc);
    g_state.space = nullptr;
    g_state.doc = nullptr;
}

// A Java string copied out of the VM as UTF-8 (and UTF-16). A null string stays absent; so does one with
// an embedded NUL, which a C string would silently cut short.
class JavaText {
  public:
    JavaText(JNIEnv* env, jstring text) {
        if (!text) return;
        const jsize length = env->GetStringLength(text);
        // GetStringRegion copies into this buffer, so no string memory has to be handed back to
        // the VM.
        wide_.resize(static_cast<size_t>(length));
        if (length > 0) env->GetStringRegion(text, 0, length, reinterpret_cast<jchar*>(wide_.data()));
        if (env->ExceptionCheck()) return;
        if (wide_.find(u'\0') != std::u16string::npos) {
            log_error("A Java string holds a NUL character. It is ignored.");
            return;
        }
        narrow_ = utf16_to_utf8_lossy(wide_);
        // Set last, so each early return above leaves the text absent: Narrow and Wide give null
        // and Text gives an empty string.
        present_ = true;
    }
    // The pointer lives as long as this object. A temporary JavaText inside a call's argument list
    // lasts until that call has returned, which is long enough.
    const char* Narrow() const { return present_ ? narrow_.c_str() : nullptr; }
    const char16_t* Wide() const { return present_ ? wide_.c_str() : nullptr; }
    const std::string& Text() const { return narrow_; }

  private:
    std::u16string wide_;
    std::string narrow_;
    bool present_ = false;
};

// The rectangles of clearAreas; a null element or one with fewer than four floats is skipped.
std::vector<std::array<float, 4>> read_clear_areas(JNIEnv* env, jobjectArray areas) {
    std::vector<std::array<float, 4>> rects;
    if (!areas) return rects;
    const jsize count = env->GetArrayLength(areas);
    // Stops at a pending Java exception, since most JNI calls must not be made while one is
    // waiting.
    for (jsize i = 0; i < count && !env->ExceptionCheck(); ++i) {
        auto element = static_cast<jfloatArray>(env->GetObjectArrayElement(areas, i));
        // The null test has to come first, because GetArrayLength needs a real array.
        if (!element || env->GetArrayLength(element) < 4) {
            log_warning(StringPackage::format("Clear area %d does not hold four values. It is skipped.",
                                              static_cast<int>(i)));
        } else {
            std::array<float, 4> r{};
            // Copies the first four floats and ignores further ones.
            env->GetFloatArrayRegion(element, 0, 4, r.data());
            rects.push_back(r);
        }
        // Local references otherwise pile up until the native method returns, which a long array
        // could turn into an overflow of the reference table.
        if (element) env->DeleteLocalRef(element);
    }
    return rects;
}

void say(bool verbose, const std::string& line) {
    if (!verbose) return;
    std::fwrite(line.data(), 1, line.size(), stdout);
    // The C buffer is separate from Java's own output stream, so without the flush a line could
    // appear much later.
    std::fflush(stdout);
}

// Serves the verbose line only; a code other than 1 or 2 is still passed on to
// SetCoordinateOrigin.
const char* origin_name(int origin) {
    return origin == 1 ? "BOTTOM LEFT" : origin == 2 ? "TOP LEFT" : "NOT DEFINED";
}

jint create_doc(JNIEnv* env, jstring docInfo, jstring spaceFile, jstring dotraSwitches, jint origin,
                bool verbose) {
    // Drops whatever an unfinished or failed cycle left behind, so each createDoc starts with a
    // new document.
    release_cycle();
    g_state.doc = TalvoDoc_Create();
    // The result is not checked: a null docInfo is logged and the document goes on without that
    // entry.
    TalvoDoc_SetApplicationInfo(g_state.doc, "doclevel", JavaText(env, docInfo).Wide());
    g_state.space = PatternSpace_Load(JavaText(env, spaceFile).Narrow());
    // Leaves a document without a space in g_state; generate_pattern_file recognises that
    // combination.
    if (!g_state.space) return kNoPatternSpace;
    TalvoDoc_SetPatternSpace(g_state.doc, g_state.space);
    const JavaText switches(env, dotraSwitches);
    // Null switches are refused with -1, so the new document keeps its empty list and nothing is
    // announced.
    if (TalvoDoc_SetDotraSwitches(g_state.doc, switches.Narrow()) > 0)
        say(verbose, "Properties \"" + switches.Text() + "\" has been set.\n");
    g_state.origin = origin;
    SetCoordinateOrigin(origin);
    say(verbose, std::string("Origin: ") + origin_name(origin) + "\n");
    return kSuccess;
}

// The Java references in here are local to the running native call, so this must not be kept after
// add_page returns.
struct PageArguments {
    jstring pageInfo, backgroundFile;
    jint unit;
    jdouble width, height, x, y;
    jstring pageAddress;
    jobjectArray clearAreas;
    bool addLogo;
    jstring logoFile;
    bool announceLabel;
    jstring labelText, labelSize;
    bool verbose;
};

jint add_page(JNIEnv* env, const PageArguments& a) {
    const JniUnit unit = jni_unit(a.unit);
    // Must come before the API calls below, because they convert their lengths with the unit that
    // is current.
    SetLengthUnit(unit.apiUnit);
    const auto f = static_cast<float>(unit.factor);
    // The page takes its size from the window of the pattern space; the caller's width and height
    // go into page_geometry instead.
    const int32_t pageWidth = page_extent(PatternSpace_GetWindowWidth(g_state.space), unit.factor);
    const int32_t pageHeight = page_extent(PatternSpace_GetWindowHeight(g_state.space), unit.factor);
    const auto x = static_cast<float>(a.x), y = static_cast<float>(a.y);
    const auto width = static_cast<float>(a.width), height = static_cast<float>(a.height);
    // Computed once, so that label, logo, drawing area and clear areas all rest on the same
    // geometry.
    const JniPageGeometry g = page_geometry(g_state.origin, f, x, y, width, height);
    const bool verbose = a.verbose;

    const JavaText address(env, a.pageAddress);
    DocPage* page = TalvoDoc_AddPage(g_state.doc, address.Narrow(), "copied", static_cast<float>(pageWidth),
                                     static_cast<float>(pageHeight));
    // Nothing was added and g_state is untouched, so the caller can go on with another page.
    if (!page) return kPageRefused;
    say(verbose, "Page (width=" + verbose_number(pageWidth) + unit.word +
                     ", height=" + verbose_number(pageHeight) + unit.word + ") has been created.\n");

    // From here on a missing text or file is only logged by the API and does not stop the page;
    // the drawing area is the one step whose failure ends the call.
    Page_SetApplicationInfo(page, "pagelevel", JavaText(env, a.pageInfo).Wide());
    Page_AddText(page, g.label.top, g.label.left, 90.0f, JavaText(env, a.labelText).Narrow(),
                 JavaText(env, a.labelSize).Narrow(), "Helvetica");
    Page_SetPaperPrintCode(page, " ");
    // The flag governs this message alone; the label text was added above in either case.
    if (a.announceLabel) say(verbose, "Talvo space \"" + address.Text() + "\" has been added.\n");

    if (a.addLogo) {
        const JavaText logo(env, a.logoFile);
        Page_AddImage(page, logo.Narrow(), g.logo.top, g.logo.left, g.logo.width, g.logo.height, 0.0f);
        say(verbose, "uLeaf Logo ('" + logo.Text() + "') has been added.\n");
    }
    const JavaText background(env, a.backgroundFile);
    Page_SetPaperLayoutFile(page, background.Narrow());
    say(verbose, "Background file \"" + background.Text() + "\" has been added.\n");

    // The page and the items added so far stay in the document when this fails.
    if (!Page_AddDrawingArea(page, "myDrawingarea", g.area.top, g.area.left, g.area.width, g.area.height))
        return kDrawingAreaRefused;
    // The verbose line shows the values in the unit its words name.
    say(verbose, "Drawing area has been set: (x=" + verbose_number(x * f) + unit.word +
                     ", y=" + verbose_number(y * f) + unit.word + ", width=" + verbose_number(g.area.width) +
                     unit.word + ", height=" + verbose_number(g.area.height) + unit.word + ").\n");

    for (const auto& r : read_clear_areas(env, a.clearAreas)) {
        // Uses the same geometry, factor and x as the drawing area, so these must be the values
        // from this call.
        const JniRect c = clear_area(g_state.origin, g, f, x, r);
        Page_AddClearPattern(page, c.top, c.left, c.width, c.height);
    }
    return kSuccess;
}

jint generate_pattern_file(JNIEnv* env, jstring outputFile, bool verbose) {
    // After a failed createDoc the document has no pattern space, so it can hold no page: writing it
    // would report an empty file as success.
    if (g_state.doc && !g_state.space) {
        log_error("The document has no pattern space, because createDoc failed. No pattern file is written.");
        return kGenerationFailed;
    }
    const JavaText output(env, outputFile);
    // On failure the document and its pages are kept, so the call can be repeated, for instance
    // with another output name.
    if (TalvoDoc_GeneratePatternFile(g_state.doc, output.Narrow()) < 0) return kGenerationFailed;
    say(verbose, "Pattern postscript file has been stored in \"" + output.Text() + "\".\n");
    // The cycle ends here: further pages need a new createDoc.
    release_cycle();
    return kSuccess;
}

}  // namespace
}  // namespace talvo

extern "C" {

// The VM finds this function by its exported name, which spells out the Java package, class and
// method, so renaming either side alone breaks the link.
JNIEXPORT jint JNICALL Java_org_kelm_pratum_quill_talvo_TalvoUtil_createDoc(JNIEnv* env, jclass,
                                                                            jstring docInfo,
                                                                            jstring spaceFile,
                                                                            jstring dotraSwitches,
                                                                            jint origin, jboolean verbose) {
    return talvo::guarded("createDoc", talvo::kNoPatternSpace, [&] {
        return talvo::create_doc(env, docInfo, spaceFile, dotraSwitches, origin, verbose != JNI_FALSE);
    });
}

JNIEXPORT jint JNICALL Java_org_kelm_pratum_quill_talvo_TalvoUtil_addPage(
    JNIEnv* env, jclass, jstring pageInfo, jstring backgroundFile, jint unit, jdouble width, jdouble height,
    jdouble x, jdouble y, jstring pageAddress, jobjectArray clearAreas, jboolean addLogo, jstring logoFile,
    jboolean announceLabel, jstring labelText, jstring labelSize, jboolean verbose) {
    // A page address that does not parse makes TalvoDoc_AddPage throw; guarded turns that into
    // kPageRefused.
    return talvo::guarded("addPage", talvo::kPageRefused, [&] {
        // Filled by position, so the order must follow the fields of PageArguments. Several
        // neighbours share a type, and swapping two of them would still compile.
        const talvo::PageArguments a{pageInfo,
                                     backgroundFile,
                                     unit,
                                     width,
                                     height,
                                     x,
                                     y,
                                     pageAddress,
                                     clearAreas,
                                     addLogo != JNI_FALSE,
                                     logoFile,
                                     announceLabel != JNI_FALSE,
                                     labelText,
                                     labelSize,
                                     verbose != JNI_FALSE};
        return talvo::add_page(env, a);
    });
}

JNIEXPORT jint JNICALL Java_org_kelm_pratum_quill_talvo_TalvoUtil_generatePatternFile(JNIEnv* env, jclass,
                                                                                      jstring outputFile,
                                                                                      jboolean verbose) {
    // An exception skips release_cycle, so the document stays in g_state until a later successful
    // run or the next createDoc.
    return talvo::guarded("generatePatternFile", talvo::kGenerationFailed, [&] {
        return talvo::generate_pattern_file(env, outputFile, verbose != JNI_FALSE);
    });
}

}  // extern "C"
