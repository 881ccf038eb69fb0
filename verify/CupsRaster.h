// What a printer driver receives: CUPS and PWG raster files read as grey pages, and the preflight of a
// print queue, which runs the queue's own filter chain (cupsfilter) on a document and reads the raster
// that comes out.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "verify/ImageFiles.h"

namespace dotra::verify {

// True when the file starts with a CUPS raster (v1, v2, v3, either byte order) or PWG raster sync word.
bool is_raster_file(const std::string& path);

// The pages of a CUPS or PWG raster file, one at a time, at the resolution of each page's header.
// Chunky pixels of 1, 8 or 16 bits per colour in the spaces W, K, sGray, RGB, sRGB, AdobeRGB, CMY,
// CMYK and KCMY; any other page is an error naming what it has. Sizes are checked before anything
// is allocated: a page above kMaxPixels, or a header whose line length does not fit its width, is an
// error.
std::unique_ptr<PageSource> open_raster(const std::string& path, std::string& error);

// The preflight: where the raster comes from.
struct Preflight {
    std::string ppd;                   // --ppd FILE.ppd
    std::string queue;                 // --queue NAME: the queue's PPD in the CUPS configuration
    std::vector<std::string> options;  // -o NAME=VALUE, passed to the filters as a job would be
};

// True when the queue's driver takes a raster (its description names a raster filter); false for a
// PostScript printer, which rasterises the job itself.
bool raster_printer(const Preflight& preflight);

// Runs cupsfilter on document for the queue and writes what the driver would get to raster: a CUPS
// raster file, or for a PostScript printer the PostScript it is sent. The options are those of a job that
// keeps the dots (no scaling, 600 dpi), then the ones given. False and error (with the filters' last
// messages) on failure.
bool run_preflight(const Preflight& preflight, const std::string& document, const std::string& raster,
                   std::string& error);

// The job options that keep the dots: the document's own paper size, no scaling and no fit to page, at
// least 600 dpi. The same the engine asks for when it prints.
std::vector<std::string> dot_keeping_options();

}  // namespace dotra::verify
