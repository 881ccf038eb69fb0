// The picture import: makes any picture file an EPS page body the output can embed (converting with
// Ghostscript or ImageMagick where needed), measures its bounding box, and writes it.
//
// Routes: the raw bypass copies an EPS (raw prolog) or a ".raw" file unchanged; a PDF page goes
// through pdf2ps, an EPS through eps2eps; a ".gs" file is embedded as it is; anything else is read by
// ImageMagick into a PAM image and written as EPS here. A converted file that holds the page-body
// marker line of the old EPS writer is embedded from that line to its "showpage" (with the colour
// separation when asked); one without it (what Ghostscript 10 writes) is embedded whole as an included
// EPS with showpage and setpagedevice disabled.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

#include "commands/graphics/ImageBbox.h"
#include "commands/graphics/TempFile.h"
#include "lib/OutputSink.h"
#include "mixed/bitmapseparation/PixelRules.h"

namespace dotra {

struct Run;

struct ImportOptions {
    bool quiet = false;                 // run the tools quietly (-q)
    bool raw_prolog = false;            // the raw prolog: EPS files bypass the conversion
    std::optional<InkRule> separation;  // the ink rule of the separating prologs, unless -b
    Run* run = nullptr;                 // whose log, warnings and output directory these are (may be null)
};

struct PictureRequest {
    std::string src;
    int page = 1;
    int resolution = 2400;
};

// A picture ready to be written: its temporary files live as long as it does.
struct PreparedPicture {
    enum class Body { raw, marker, whole };
    std::string src;
    Body body = Body::whole;
    std::string file;         // the file to embed (src itself or a temporary file)
    long marker_offset = 0;   // Body::marker: where the text after the marker line begins
    std::string marker_line;  // Body::marker: the marker line as read
    PictureBox box;           // measured (or known) bounding box
    TempFile converted, intermediate;
};

// Converts and measures; checks the image data that the separation will decode, so that a broken
// picture ends the run (engine error 19) before any of it is written. Raises engine error 5 when src
// cannot be opened, 19 when a tool fails or the converted picture cannot be read.
PreparedPicture prepare_picture(const ImportOptions& options, const PictureRequest& request);

// Writes "<sx> <sy> scale" (and a translation to the box's corner) that makes the picture fill
// width x height, when both are non-zero and the box is not empty (prepare_picture warns of an empty
// box).
void write_box_scale(OutputSink& sink, const PictureBox& box, double width, double height);

// Writes the picture body (after the scale of write_box_scale when width and height are both
// non-zero), then "\n".
void write_picture(OutputSink& sink, const ImportOptions& options, PreparedPicture& picture, double width,
                   double height);

// Runs the bbox device on file; an unreadable report gives an empty box, a report without its
// high-resolution line engine error 19.
PictureBox measure_bbox(const std::string& file, bool quiet, Run* run = nullptr);

}  // namespace dotra
