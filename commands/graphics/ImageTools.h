// The external programs of the picture import as argument vectors: Ghostscript's bbox device, pdf2ps
// and eps2eps (or, when DOTRA_GS names a Ghostscript, that program with the arguments the scripts
// pass), and ImageMagick's convert. Every file name is one argument; a name that could read as an
// option, a device, or (for ImageMagick) a coder prefix such as "msl:" is made a plain path first.
// Ghostscript's messages go to standard error, so that they never mix into PostScript written to
// standard output (-o stdout). Ghostscript reads the picture from its standard input (/dev/stdin), so that no
// picture name can mean a pipe or a device; every command runs under the picture time limit.
#pragma once

#include <string>

#include "lib/tools/ToolRunner.h"

namespace dotra {

// gs -dNOPAUSE -dBATCH -dQUIET -dSAFER -sDEVICE=bbox /dev/stdin < <file>, standard error into report.
ToolCommand bbox_command(const std::string& file, const std::string& report);

// One page of a PDF as PostScript.
ToolCommand pdf_page_command(int page, int resolution, const std::string& pdf, const std::string& output);

// Any EPS to EPS written by Ghostscript.
ToolCommand eps_command(int resolution, const std::string& input, const std::string& output);

// The first frame of a raster picture as an 8-bit PAM, transparent parts laid over white.
ToolCommand raster_command(const std::string& picture, const std::string& pam);

// A path as ImageMagick reads it literally: relative paths get "./" in front (no "-option", no
// "coder:" prefix), and "[0]" selects the first frame.
std::string imagemagick_input(const std::string& path);

}  // namespace dotra
