// The image header lines of EPS page bodies that the separation understands, read from one line.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace dotra {

// How the samples of a row are laid out.
enum class SampleLayout {
    in_order,    // the samples of each pixel together
    plane_rows,  // each row: all samples of the first component, then of the second, ...
    grey,        // one component, expanded to three equal values
};

enum class HeaderKind {
    none,           // not an image header
    true_colour,    // "W H B[matrix]@X false N"
    indexed,        // "W H B[matrix][/Indexed <space> <hival>"
    plane_rows,     // "W H B[matrix]@c P Q c N c" (converted only when P == W and Q == N)
    grey,           // "W H B[matrix]@c"
    unknown_image,  // "W H B[matrix]" followed by something else
};

struct ImageHeader {
    HeaderKind kind = HeaderKind::none;
    int width = 0, height = 0, bits = 0;
    std::array<float, 6> matrix{};
    int components = 0;        // true colour, plane rows: N; grey: 1
    int plane_count = 0;       // plane rows: P
    int plane_components = 0;  // plane rows: Q
    std::string base_space;    // indexed: the base colour space name
    int highest_index = 0;     // indexed
};

// Reads a header from one line (the first matching kind decides, in the order of HeaderKind).
ImageHeader parse_image_header(const std::string& line);

}  // namespace dotra
