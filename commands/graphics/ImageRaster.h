// Raster pictures: reads the PAM (or PPM/PGM) image that ImageMagick writes and writes it as an EPS
// page body in the marker form that the picture import embeds and the colour separation rewrites.
// Streams one row at a time.
#pragma once

#include <cstdio>
#include <string>

namespace dotra {

struct RasterHeader {
    int width = 0, height = 0;
    int depth = 0;      // samples per pixel: 1 grey, 2 grey + alpha, 3 RGB, 4 RGB + alpha or CMYK
    bool cmyk = false;  // PAM TUPLTYPE CMYK (a CMYK JPEG or TIFF): four inks, no alpha
    int maxval = 0;     // 1 .. 65535; above 255 a sample takes two bytes
};

// Reads a "P7" (PAM), "P6" (PPM) or "P5" (PGM) header and leaves `file` at the first sample. Returns
// false with a message in `error` for anything else, or for sizes beyond 1 << 20 pixels a side.
bool read_raster_header(std::FILE* file, RasterHeader& header, std::string& error);

// Writes the picture as EPS: one point per pixel, bounding box 0 0 width height, then the page-body
// marker line, a true-colour (RGB or CMYK) or grey image header with ASCII85 data, and "showpage".
// Alpha is laid over white. Returns false with a message when the samples end early or a write fails.
bool write_raster_eps(std::FILE* file, const RasterHeader& header, std::FILE* eps, std::string& error);

}  // namespace dotra
