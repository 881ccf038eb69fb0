/*
 * Brings a picture into a form that can be embedded and then embeds it, in two stages.
 * prepare_picture picks a route by name and content, runs the converting tool, measures the box
 * and looks for the marker line, keeping the result in a PreparedPicture. write_picture then
 * writes the scale and the body from that record, either the part after the marker or the whole
 * file inside a protective wrapper. A failing conversion ends the run in the first stage, before
 * the picture has put anything into the sink. The temporary files are deleted once the body is
 * written.
 */
#include "commands/graphics/ImageImport.h"

#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "commands/graphics/ImageRaster.h"
#include "commands/graphics/ImageTools.h"
#include "lib/EngineError.h"
#include "lib/EngineLog.h"
#include "lib/Run.h"
#include "lib/output/GhostscriptCommands.h"
#include "lib/tools/FileNames.h"
#include "mixed/bitmapseparation/BitmapSeparation.h"

namespace dotra {

namespace {

// write_raster_eps writes this same text, which is how raster pictures end up as marker bodies.
// The two must stay equal.
constexpr const char* kMarker = "/pagesave save store 197 dict begin";
constexpr const char* kOpenFailed = "Error: opening temporary eps-file!";
constexpr const char* kConvertFailed = "ERROR: Could not run convert on image.";

enum class Route { raw, pdf, gs, eps, raster };

// The checking pass of the separation writes nowhere.
class NullSink : public OutputSink {
  public:
    void write_block(const void*, std::size_t, std::size_t) override {}
    void write_text(std::string_view) override {}
    bool close() override { return true; }
};

// The first bytes of a file, to tell PostScript and PDF by their content.
std::string file_start(const std::string& path) {
    char head[8] = {};
    FilePtr file(std::fopen(path.c_str(), "rb"));
    std::size_t n = file ? std::fread(head, 1, sizeof head, file.get()) : 0;
    return std::string(head, n);
}

// The order of the tests matters: the raw bypass has to come before the plain .eps test. With the
// raw prolog "a.eps" is copied as it is, while "data/graphics/a.eps" still goes through the
// conversion. Content is looked at only when no known ending matched.
Route choose_route(const ImportOptions& options, const std::string& src) {
    if ((options.raw_prolog && ends_with(src, ".eps") && src.find("data/graphics") == std::string::npos) ||
        ends_with(src, ".raw"))
        return Route::raw;
    if (ends_with(src, ".pdf")) return Route::pdf;
    if (ends_with(src, ".gs")) return Route::gs;
    if (ends_with(src, ".eps")) return Route::eps;
    // ImageMagick may not read PostScript or PDF (Debian's policy): those go by their content.
    std::string head = file_start(src);
    if (head.starts_with("%PDF-")) return Route::pdf;
    if (head.starts_with("%!")) return Route::eps;
    return Route::raster;
}

// A DSC comment holds one line: control characters of a name become '?'.
std::string comment_text(const std::string& text) {
    std::string out = text;
    // The cast keeps bytes from 0x80 up, such as those of UTF-8 names, from counting as negative
    // and being replaced.
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    return out;
}

// Pictures are outside input like the document: their tools run with a private temporary directory
// (run_ghostscript), so a picture's PostScript cannot leave files behind.
void run_or_fail(const ToolCommand& command, const ImportOptions& options, const char* detail) {
    // Any status other than 0 ends the run, so callers may take the output file as written when
    // this returns.
    if (run_ghostscript(command, options.quiet, options.run) != 0) engine_abort(kErrImageConversion, detail);
}

TempFile make_temp(const char* pattern, const ImportOptions& options) {
    TempFile file;
    if (!file.create(pattern, options.run)) engine_abort(kErrImageConversion, kOpenFailed);
    return file;
}

// Reads a line of at most 65535 characters (longer ones in pieces); false at the end of the file.
bool read_line(std::FILE* file, std::string& line) {
    line.clear();
    int c;
    // The limit keeps a binary file without line feeds from growing the string without bound. The
    // byte is held as an int so that 0xFF is not taken for EOF.
    while (line.size() < 65535 && (c = std::getc(file)) != EOF) {
        line += static_cast<char>(c);
        if (c == '\n') break;
    }
    return !line.empty();
}

// Finds the marker line; on success the file stands just after it.
bool find_marker(std::FILE* file, std::string& marker_line) {
    std::string line;
    while (read_line(file, line)) {
        if (line.find(kMarker) != std::string::npos) {
            marker_line = line;
            // A marker line that ends the file without a line feed gets one, so that the text
            // written after it starts on its own line.
            if (marker_line.back() != '\n') marker_line += '\n';
            return true;
        }
    }
    return false;
}

void copy_bytes(OutputSink& sink, std::FILE* file) {
    std::vector<char> block(65536);
    std::size_t n;
    while ((n = std::fread(block.data(), 1, block.size(), file)) > 0) sink.write_block(block.data(), 1, n);
}

// Copies the body after the marker line up to "showpage" (exclusive), then a line feed.
void copy_marker_body(OutputSink& sink, std::FILE* file) {
    std::string line;
    while (read_line(file, line)) {
        // Text before the word on the same line is still needed: "end end pagesave restore
        // showpage" is copied as "end end pagesave restore ". Everything after it is dropped.
        // Without the word the body is copied to the end of the file.
        if (auto at = line.find("showpage"); at != std::string::npos) {
            sink.write_text(std::string_view(line).substr(0, at));
            sink.write_text("\n");
            return;
        }
        sink.write_text(line);
    }
}

// An EPS included as a whole: its own state saved and cleaned up, showpage and setpagedevice
// disabled.
void write_whole_eps(OutputSink& sink, std::FILE* file, const std::string& name) {
    // The depths of both stacks are noted before the file runs. The name /op_count is itself on
    // the operand stack when count runs, hence the 1 sub: with three operands below it count gives
    // 4 and 3 is stored. dict_count is taken before userdict begin, so the cleanup ends that
    // dictionary too.
    sink.write_text(
        "/b4_Inc_state save def /dict_count countdictstack def /op_count count 1 sub def\n"
        "userdict begin /showpage {} def /setpagedevice /pop load def\n"
        "0 setgray 0 setlinecap 1 setlinewidth 0 setlinejoin 10 setmiterlimit [] 0 setdash newpath\n"
        "/languagelevel where {pop languagelevel 1 ne {false setstrokeadjust false setoverprint} if} if\n");
    sink.write_format("%%%%BeginDocument: %s\n", comment_text(name).c_str());
    copy_bytes(sink, file);
    // Leftover operands and dictionaries go before the restore, which fails when the stacks still
    // hold composite objects newer than the save. The leading line feed puts the DSC comment on
    // its own line even if the file has no final one.
    sink.write_text(
        "\n%%EndDocument\n"
        "count op_count sub {pop} repeat countdictstack dict_count sub {end} repeat b4_Inc_state restore\n");
}

// Works in two steps: ImageMagick decodes the file to PAM, then write_raster_eps writes the EPS.
// The caller must have created picture.converted already.
void make_raster_eps(PreparedPicture& picture, const ImportOptions& options) {
    picture.intermediate = make_temp("temp%s.pam", options);
    run_or_fail(raster_command(picture.src, picture.intermediate.path()), options, kConvertFailed);
    FilePtr pam(std::fopen(picture.intermediate.path().c_str(), "rb"));
    FilePtr eps(std::fopen(picture.converted.path().c_str(), "wb"));
    if (!pam || !eps) engine_abort(kErrImageConversion, kOpenFailed);
    RasterHeader header;
    std::string error;
    if (!read_raster_header(pam.get(), header, error) ||
        !write_raster_eps(pam.get(), header, eps.get(), error)) {
        engine_warn(options.run, "ERROR: %s: %s\n", picture.src.c_str(), error.c_str());
        engine_abort(kErrImageConversion, kConvertFailed);
    }
    // Buffered data can still fail to reach the disk on closing, so the result is tested.
    // release() hands the file over, which keeps FilePtr from closing it a second time.
    if (std::fclose(eps.release()) != 0) engine_abort(kErrImageConversion, kOpenFailed);
    picture.intermediate.remove();
    // The written EPS covers one point per pixel from the origin, so the box is known without
    // running the bbox device.
    picture.box = {0, 0, static_cast<double>(header.width), static_cast<double>(header.height)};
}

}  // namespace

// The outcome rests on the report alone, not on the tool's exit status. The report file is
// temporary and is made anew for each call.
PictureBox measure_bbox(const std::string& file, bool quiet, Run* run) {
    TempFile report;
    if (!report.create("bound%s.txt", run)) return {};
    run_ghostscript(bbox_command(file, report.path()), quiet, run);
    std::ifstream in(report.path(), std::ios::binary);
    if (!in) return {};
    std::stringstream text;
    text << in.rdbuf();
    auto box = parse_bbox_report(text.str());
    if (!box) engine_abort(kErrImageConversion, "Error: Calculating bounding box");
    engine_log(run, "- Calculating Bounding box to %.3f %.3f %.3f %.3f\n", box->llx, box->lly, box->urx,
               box->ury);
    return *box;
}

PreparedPicture prepare_picture(const ImportOptions& options, const PictureRequest& request) {
    const std::string& src = request.src;
    struct stat st {};
    FilePtr probe(std::fopen(src.c_str(), "rb"));
    // A directory can be opened for reading on Linux, so a successful fopen alone does not show
    // that src is a file.
    if (!probe || ::stat(src.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
        engine_abortf(kErrIo, "ERROR: Could not open %s", src.c_str());
    probe.reset();
    engine_log(options.run, "- Importing image '%s'\n", src.c_str());

    PreparedPicture picture;
    picture.src = src;
    // The source itself is embedded unless a route below puts a converted file in its place.
    picture.file = src;
    bool measured = false;
    switch (choose_route(options, src)) {
        case Route::raw:
            picture.body = PreparedPicture::Body::raw;
            picture.box = measure_bbox(src, options.quiet, options.run);
            // The raw route returns here: it skips the marker search, since the file is copied
            // whole, and also the warning about an empty box.
            return picture;
        case Route::pdf:
            engine_log(options.run, "- PDF input trying to convert with ghostscript taking page %d\n",
                       request.page);
            picture.converted = make_temp("temp%s.eps", options);
            run_or_fail(pdf_page_command(request.page, request.resolution, src, picture.converted.path()),
                        options, kConvertFailed);
            picture.file = picture.converted.path();
            break;
        case Route::gs:
            engine_log(options.run, "- Image already conforms with GS specification skipping conversion\n");
            break;
        case Route::eps:
            engine_log(options.run, "- eps2eps conversion throught ghostscript\n");
            picture.converted = make_temp("temp%s.eps", options);
            run_or_fail(eps_command(request.resolution, src, picture.converted.path()), options,
                        "ERROR: Could not run eps2eps on image.");
            picture.file = picture.converted.path();
            break;
        case Route::raster:
            engine_log(options.run, "- Image format is unknown trying to convert with imagemagick\n");
            picture.converted = make_temp("temp%s.eps", options);
            make_raster_eps(picture, options);
            picture.file = picture.converted.path();
            // make_raster_eps has set the box from the image header, so the measuring below is
            // skipped.
            measured = true;
            break;
    }
    if (!measured) picture.box = measure_bbox(picture.file, options.quiet, options.run);
    if (picture.box.empty())
        engine_warn(
            options.run,
            "WARNING: Image '%s' page %d has nothing to draw (an empty page, a page beyond the last one, or "
            "a file that could not be read)\n",
            src.c_str(), request.page);

    FilePtr file(std::fopen(picture.file.c_str(), "rb"));
    if (!file) engine_abort(kErrImageConversion, kOpenFailed);
    // This also applies to a .gs file, which is searched as it stands. A file without the marker
    // is read to its end here and embedded whole.
    if (find_marker(file.get(), picture.marker_line)) {
        picture.body = PreparedPicture::Body::marker;
        // write_picture opens the file again and seeks to this offset, so the file must not change
        // in between.
        picture.marker_offset = std::ftell(file.get());
        if (options.separation) {
            // The trial run decodes the same bytes that the writing pass will read and discards
            // the result, so broken image data shows before any output exists. Whole bodies get no
            // such check.
            NullSink none;
            SeparationResult check =
                separate_bitmaps(file.get(), none, *options.separation, SeparationPass::check);
            if (!check.ok) engine_abort(kErrImageConversion, check.error);
        }
    } else {
        picture.body = PreparedPicture::Body::whole;
    }
    return picture;
}

// A box of 0 0 300 150 with width 100 and height 50 gives "0.333 0.333 scale". The translation
// follows the scale, so the corner offset is given in the picture's own units.
void write_box_scale(OutputSink& sink, const PictureBox& box, double width, double height) {
    if (width == 0 || height == 0 || box.empty()) return;  // prepare_picture has warned of an empty box
    sink.write_format("%.3lf %.3lf scale\n", width / box.width(), height / box.height());
    if (box.llx != 0 || box.lly != 0) sink.write_format("%.3lf %.3lf tr\n", -box.llx, -box.lly);
}

void write_picture(OutputSink& sink, const ImportOptions& options, PreparedPicture& picture, double width,
                   double height) {
    write_box_scale(sink, picture.box, width, height);
    FilePtr file(std::fopen(picture.file.c_str(), "rb"));
    if (!file) engine_abort(kErrImageConversion, kOpenFailed);
    // The separated bitmaps of a marker body follow the ink rule already; their colour operators and
    // other images are still routed.
    if (options.separation)
        sink.write_text(picture.body == PreparedPicture::Body::marker ? "DotraSeparatedPictureBegin\n"
                                                                      : "DotraPictureBegin\n");
    // With a separation set, each kind of body stands between the Begin operator above and
    // DotraPictureEnd below.
    switch (picture.body) {
        case PreparedPicture::Body::raw:
            // Copied as it is, but like any included EPS: its showpage must not end the page.
            engine_log(options.run, "- Mode is raw and target file is EPS. Bypassing ghostscript\n");
            write_whole_eps(sink, file.get(), picture.src);
            break;
        case PreparedPicture::Body::marker:
            engine_log(options.run, "- Adding ghostscript output to stream\n");
            // The copy starts at the marker line, so the file's own prolog is left out and the
            // output must already define this dictionary and pagesave. In the EPS of
            // write_raster_eps the begin is matched by the second "end" of the trailer.
            sink.write_text("GS_epswrite_2_0_1001 begin\n");
            sink.write_text(picture.marker_line);
            std::fseek(file.get(), picture.marker_offset, SEEK_SET);
            if (options.separation) {
                // Both passes start from the file's current position, which is why the seek comes
                // first. A failure here still ends the run, though part of the body may be written
                // by then.
                SeparationResult r = separate_bitmaps(file.get(), sink, *options.separation,
                                                      SeparationPass::write, options.run);
                if (!r.ok) engine_abort(kErrImageConversion, r.error);
                sink.write_text("\n");
            } else {
                copy_marker_body(sink, file.get());
            }
            break;
        case PreparedPicture::Body::whole:
            engine_log(options.run, "- Adding ghostscript output to stream\n");
            write_whole_eps(sink, file.get(), picture.src);
            break;
    }
    if (options.separation) sink.write_text("DotraPictureEnd\n");
    sink.write_text("\n");
    // The file is closed before its name is removed. After this picture.file may name a deleted
    // file, so a converted picture can be written only once.
    file.reset();
    picture.converted.remove();
    picture.intermediate.remove();
}

}  // namespace dotra
