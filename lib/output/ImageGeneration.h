// Page images of a run with the image map that describes them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "lib/Run.h"

namespace dotra {

// The file extension for an image device, from its first three letters: png, jpe -> jpg, bmp,
// tif -> tiff, pcx. Nothing for any other device.
std::optional<std::string> image_extension(const std::string& device);

// A page in whole grid steps and the page trimmed to them, in points.
struct PageGrid {
    int steps_x = 0, steps_y = 0;
    double width = 0, height = 0;
};
PageGrid page_grid(double width_points, double height_points);

// "<page name>_<r>.<ext>", or "<title>_<address label>_<r>.<ext>" for a page without name, sanitised.
std::string image_file_name(const PageListEntry& page, const std::string& title, double resolution,
                            const std::string& extension);

// Text with '&', '<', '>' and '"' written as XML entities, for attribute values.
std::string xml_attribute_text(const std::string& text);

// The image-map lines of one page: the page element with one image element per resolution.
std::string image_map_page(int number, const PageListEntry& page, const std::string& title,
                           const std::vector<double>& resolutions, const PageGrid& grid,
                           const std::string& extension, const std::string& base_url);

// Makes the image sets with Ghostscript from the run's output path, renames them into the image
// directory and writes the image map; deletes the output path. Raises engine errors 5 and 13.
void generate_images(Run& run, const std::vector<std::string>& gs_options);

}  // namespace dotra
