// Dot geometry of a page (grid step, offset, radii, scale, printer-pixel snapping) and the page label.
// Pure values; the page end reads the attributes and passes them in.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace dotra {

// The dot parameters as read at page end; lengths in millimetres.
struct DotParameters {
    double grid = 0.3;
    double offset = 0.05;
    double rad = 0.04;
    double rad2 = 0.06;
    std::optional<double> dotscale;  // an explicit `dotscale`, when given as a number
    double dpi = 0;
    double dotcenter = 0;
};

struct DotGeometry {
    double grid = 0.3, offset = 0.05, rad = 0.04, rad2 = 0.06;  // millimetres
    double dotscale = 1.0;
    double correction = 0;    // centring correction, millimetres
    double origin_shift = 0;  // font origin shift t, millimetres
    double dpi = 0;
    double grid_space_um = 300;  // dotscale * 300
    bool grid_space_out_of_range = false;

    double half_grid() const { return grid / 2 - correction; }  // ngsh
};

// With a positive dpi the grid is snapped to whole printer pixels (at least one pixel per grid step) and
// the centring correction applies unless dotcenter is exactly 1.0; an explicit dotscale wins over the
// snapped scale. Without dpi the font origin is shifted by half a grid step.
DotGeometry resolve_dot_geometry(const DotParameters& params);

// The parameter summary of the page label: "O..." for nominal unsnapped geometry, else "L...".
std::string label_summary(const DotGeometry& geometry);

// Expands a label format: each "%s" takes the next of the three texts (an empty text once they are used
// up), "%%" is a percent sign, anything else is copied as it stands. The format comes from the input, so
// it is never handed to printf.
std::string expand_label_format(std::string_view format, std::string_view address, std::string_view mode,
                                std::string_view summary);

}  // namespace dotra
