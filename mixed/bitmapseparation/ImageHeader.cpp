/*
 * Recognises image headers by trying sscanf patterns from the most specific to the most general
 * and comparing the number of values read. The order matters, because the last pattern also fits
 * the lines of the kinds before it.
 */
#include "mixed/bitmapseparation/ImageHeader.h"

#include <cstdio>

namespace dotra {

ImageHeader parse_image_header(const std::string& line) {
    ImageHeader h;
    const char* s = line.c_str();
    float* m = h.matrix.data();
    char rest[2];
    char c1, c2, c3;
    // Ten values mean that the line ends after the component count. Any further text fills rest
    // and makes eleven, so a line such as "...@X false 3 x" is not taken as true colour.
    if (std::sscanf(s, "%d %d %d[%f %f %f %f %f %f]@X false %d %1s", &h.width, &h.height, &h.bits, &m[0],
                    &m[1], &m[2], &m[3], &m[4], &m[5], &h.components, rest) == 10) {
        h.kind = HeaderKind::true_colour;
        return h;
    }
    char space[64];
    // The width 63 leaves room for the terminating zero in space.
    if (std::sscanf(s, "%d %d %d[%f %f %f %f %f %f][/Indexed %63s %d", &h.width, &h.height, &h.bits, &m[0],
                    &m[1], &m[2], &m[3], &m[4], &m[5], space, &h.highest_index) == 11) {
        h.kind = HeaderKind::indexed;
        h.base_space = space;
        return h;
    }
    if (std::sscanf(s, "%d %d %d[%f %f %f %f %f %f]@%c %d %d %c %d %c", &h.width, &h.height, &h.bits, &m[0],
                    &m[1], &m[2], &m[3], &m[4], &m[5], &c1, &h.plane_count, &h.plane_components, &c2,
                    &h.components, &c3) == 14) {
        h.kind = HeaderKind::plane_rows;
        return h;
    }
    // c2 must stay unread: a tenth value with nothing after it is the bare "]@c" form.
    if (std::sscanf(s, "%d %d %d[%f %f %f %f %f %f]@%c %c", &h.width, &h.height, &h.bits, &m[0], &m[1], &m[2],
                    &m[3], &m[4], &m[5], &c1, &c2) == 10) {
        h.kind = HeaderKind::grey;
        h.components = 1;
        return h;
    }
    if (std::sscanf(s, "%d %d %d[%f %f %f %f %f %f]", &h.width, &h.height, &h.bits, &m[0], &m[1], &m[2],
                    &m[3], &m[4], &m[5]) == 9) {
        h.kind = HeaderKind::unknown_image;
        return h;
    }
    // A fresh header, so that numbers left by a partly matching pattern do not get out.
    return ImageHeader{};
}

}  // namespace dotra
