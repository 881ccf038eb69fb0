#include "relay/tray/IconPictures.h"

#include <algorithm>
#include <cmath>

namespace relay {

namespace {

struct Rgb {
    uint8_t r, g, b;
};

// A disc in the state's colour with a white pen nib; the stopped state has a red bar across.
struct IconStyle {
    Rgb disc;
    bool crossed;
};

IconStyle StyleFor(int icon) {
    switch (icon) {
        case kIconReady: return {{0x1e, 0x6f, 0xd9}, false};      // blue
        case kIconPenDocked: return {{0x2e, 0xa0, 0x43}, false};  // green
        default: return {{0x80, 0x80, 0x80}, true};               // grey, crossed
    }
}

// Coverage (0..1) of a pixel centre by a shape with signed distance d (negative inside), one pixel of
// soft edge.
double Cover(double d) { return std::clamp(0.5 - d, 0.0, 1.0); }

// Distance from p to the segment a-b.
double SegmentDistance(double px, double py, double ax, double ay, double bx, double by) {
    const double vx = bx - ax, vy = by - ay;
    const double t = std::clamp(((px - ax) * vx + (py - ay) * vy) / (vx * vx + vy * vy), 0.0, 1.0);
    return std::hypot(px - (ax + t * vx), py - (ay + t * vy));
}

}  // namespace

IconPicture MakeIconPicture(int icon, int size) {
    const IconStyle style = StyleFor(icon);
    IconPicture picture{size, size, std::vector<uint8_t>(static_cast<size_t>(size) * size * 4)};
    const double s = size;
    const double centre = s / 2.0;
    const double radius = s / 2.0 - 0.5;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const double px = x + 0.5, py = y + 0.5;
            const double disc = Cover(std::hypot(px - centre, py - centre) - radius);
            // The nib: a thick stroke from upper right to lower left.
            const double nib =
                Cover(SegmentDistance(px, py, s * 0.68, s * 0.28, s * 0.34, s * 0.66) - s * 0.08);
            const double bar =
                style.crossed ? Cover(SegmentDistance(px, py, s * 0.2, s * 0.2, s * 0.8, s * 0.8) - s * 0.06)
                              : 0.0;
            double r = style.disc.r, g = style.disc.g, b = style.disc.b;
            r += (255 - r) * nib, g += (255 - g) * nib, b += (255 - b) * nib;
            r += (0xd0 - r) * bar, g += (0x20 - g) * bar, b += (0x20 - b) * bar;
            uint8_t* p = &picture.argb[(static_cast<size_t>(y) * size + x) * 4];
            p[0] = static_cast<uint8_t>(std::lround(255 * disc));
            p[1] = static_cast<uint8_t>(std::lround(r));
            p[2] = static_cast<uint8_t>(std::lround(g));
            p[3] = static_cast<uint8_t>(std::lround(b));
        }
    }
    return picture;
}

}  // namespace relay
