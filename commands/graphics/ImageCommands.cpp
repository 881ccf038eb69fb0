/*
 * Turns an image element into PostScript on the run's sink. image_start reads the attributes,
 * leaves early when is_bw_dot_pass holds or src is missing, and hands the rest to one of two
 * writers. One prepares and writes the picture at every use; the other writes a form definition at
 * the first use of a (src, page) pair and after that only runs the form. Both prepare the picture
 * before they write, so a file that fails to convert adds nothing to the output. PictureForms
 * carries the form numbers and boxes from one element to the next.
 */
#include "commands/graphics/ImageCommands.h"

#include <cstdio>

#include "commands/graphics/ImageImport.h"
#include "lib/EngineError.h"
#include "lib/EngineLog.h"
#include "lib/Interpreter.h"
#include "lib/OutputSink.h"

namespace dotra {

namespace {

// src stays null when the attribute is missing. A width or height of 0 means that no target size
// was asked for.
struct ImageAttributes {
    const char* src;
    double x, y, angle, scalex, scaley, width, height;
    int page, resolution;
};

// The position is the element's own x and y added to the inherited basex and basey; an x of 10
// with a basex of 50 gives 60.
ImageAttributes read_image(Run& run, const AttributeSet& own) {
    return {
        .src = own_text(own, "src"),
        .x = read_length(run, own_text(own, "x"), 0) + inherited_number(run, "basex", 0),
        .y = read_length(run, own_text(own, "y"), 0) + inherited_number(run, "basey", 0),
        .angle = own_number(own, "angle", 0),
        .scalex = own_number(own, "scalex", 1),
        .scaley = own_number(own, "scaley", 1),
        .width = read_length(run, own_text(own, "width"), 0),
        .height = read_length(run, own_text(own, "height"), 0),
        .page = own_integer(own, "page", 1),
        .resolution = inherited_integer(run, "resolution", 2400),
    };
}

// The separation stays unset unless bitmap_separation is on and the prolog is one of the three
// below, which have an ink rule.
ImportOptions import_options(Run& run) {
    const RunSettings& s = run.settings;
    ImportOptions options{
        .quiet = s.quiet, .raw_prolog = s.prolog_kind == PrologKind::raw, .separation = {}, .run = &run};
    if (s.bitmap_separation) {
        if (s.prolog_kind == PrologKind::k2cmy) options.separation = InkRule::k2cmy;
        if (s.prolog_kind == PrologKind::twocomp) options.separation = InkRule::twocomp;
        if (s.prolog_kind == PrologKind::pdfx1a) options.separation = InkRule::pdfx1a;
    }
    return options;
}

void image_without_forms(Run& run, const ImageAttributes& a, const ImportOptions& options) {
    PreparedPicture picture =
        prepare_picture(options, {.src = a.src, .page = a.page, .resolution = a.resolution});
    // No form number exists on this path, so the box goes to index 0, which each such picture
    // overwrites.
    run.state<PictureForms>().boxes[0] = picture.box;
    OutputSink& out = *run.sink;
    out.write_format("save %.3lf %.3lf tr\n", a.x, a.y);
    out.write_format("%.3lf %.3lf scale\n%.3lf rotate\n", a.scalex, a.scaley, a.angle);
    write_picture(out, options, picture, a.width, a.height);
    out.write_text("restore\n");
}

// Writes the definition of form n: the picture body as a reusable stream and the form that runs it.
void define_form(Run& run, int n, const ImageAttributes& a, const ImportOptions& options) {
    PreparedPicture picture =
        prepare_picture(options, {.src = a.src, .page = a.page, .resolution = a.resolution});
    // Later uses of the form no longer have the prepared picture, so its box is kept here for
    // their scaling.
    run.state<PictureForms>().boxes[n] = picture.box;
    OutputSink& out = *run.sink;
    out.write_text("% Image include define\n");
    out.write_format("/ImageData%d\n", n);
    // With an EODCount of 0 the filter delivers everything up to the first *EOD* and swallows that
    // string, so the body must not contain it itself.
    out.write_text(
        "currentfile\n"
        "<< /Filter /SubFileDecode\n"
        "   /DecodeParms << /EODCount 0 /EODString (*EOD*) >>\n"
        ">> /ReusableStreamDecode filter\n");
    // A width and height of 0 leave the body unscaled, because one definition serves placements of
    // different sizes.
    write_picture(out, options, picture, 0, 0);
    out.write_text("*EOD*\ndef\n");
    out.write_format("/IDForm%d\n", n);
    out.write_text(
        "<< /FormType 1\n"
        "   /BBox [0 0 5000 5000]\n"
        "   /Matrix [ 1 0 0 1 0 0]\n"
        "   /PaintProc\n"
        "   { pop\n"
        "       /ostate save def\n"
        "         /showpage {} def\n"
        "         /setpagedevice /pop load def\n");
    // The stream is rewound first: an earlier run of the form has left it at its end, and nothing
    // would be painted.
    out.write_format("         ImageData%d 0 setfileposition ImageData%d cvx exec\n", n, n);
    out.write_text(
        "       ostate restore\n"
        "   } bind\n"
        ">> def\n");
}

void image_with_forms(Run& run, const ImageAttributes& a, const ImportOptions& options) {
    PictureForms& forms = run.state<PictureForms>();
    auto key = std::make_pair(std::string(a.src), a.page);
    auto found = forms.numbers.find(key);
    int n;
    if (found == forms.numbers.end()) {
        n = next_form_number(forms);
        engine_log(run, "- First image occurence adding it to stream with number %d\n", n);
        define_form(run, n, a, options);
        // The number is stored only after define_form has returned, so a number found in the map
        // has its definition already in the output.
        forms.numbers.emplace(std::move(key), n);
    } else {
        n = found->second;
    }
    engine_log(run, "- Reffering to old occurence %d\n", n);
    OutputSink& out = *run.sink;
    out.write_format("gsave %.3lf %.3lf tr\n", a.x, a.y);
    out.write_format("%.3lf rotate\n", a.angle);
    const PictureBox& box = forms.boxes[n];
    // The size asked for is divided by the box. A box of 10 20 110 70 with width 200, height 100
    // and both scale factors 1 gives "2.000 2.000 scale", then "-10.000 -20.000 tr" to bring its
    // corner to the origin.
    if (a.width != 0 && a.height != 0 && !box.empty()) {
        out.write_format("%.3lf %.3lf scale\n", a.width * a.scalex / box.width(),
                         a.height * a.scaley / box.height());
        if (box.llx != 0 || box.lly != 0) out.write_format("%.3lf %.3lf tr\n", -box.llx, -box.lly);
    } else {
        out.write_format("%.3lf %.3lf scale\n", a.scalex, a.scaley);
    }
    out.write_format("IDForm%d execform\n", n);
    out.write_text("grestore\n");
}

void image_start(Run& run, AttributeSet& own) {
    ImageAttributes a = read_image(run, own);
    if (is_bw_dot_pass(run.settings.dot_renderer)) return;
    engine_log(
        run,
        "- Adding Image '%s' on x=%.3f y=%.3f with width=%.3f height=%.3f and scalex=%.3f scaley=%.3f \n",
        a.src ? a.src : "(null)", a.x, a.y, a.width, a.height, a.scalex, a.scaley);
    // Both writers make a std::string of src, which must not be null, so this test has to stay
    // ahead of them.
    if (!a.src) {
        run.messages->warn("WARNING: No filename (src) given, image will not be added!\n");
        return;
    }
    ImportOptions options = import_options(run);
    if (run.settings.ps_forms)
        image_with_forms(run, a, options);
    else
        image_without_forms(run, a, options);
}

constexpr CommandEntry kPictureCommands[] = {
    {"image", image_start, nullptr},
};

}  // namespace

int next_form_number(PictureForms& forms) {
    // The boxes vector has kMaxForms + 1 entries, so 32767 is the last number that is also a valid
    // index.
    if (forms.counter >= kMaxForms)
        engine_abortf(kErrFormsUsedUp, "ERROR: All %d forms have been used", kMaxForms + 1);
    return ++forms.counter;
}

const CommandFamily& picture_family() {
    static const CommandFamily family{"graphics", kPictureCommands};
    return family;
}

}  // namespace dotra
