/*
 * Applies the ink rules to palette entries and to rows of pixels. Palette entries and the k2cmy
 * and pdfx1a pixels are each converted on their own; twocomp rows carry errors onward and must
 * arrive from the top of the image down.
 */
#include "mixed/bitmapseparation/PixelRules.h"

namespace dotra {

// Gives four components for twocomp too, since the palette is written as /DeviceCMYK. For equal c,
// m and y it drops c, whereas twocomp_dropped() drops y, so the two are not interchangeable.
std::array<std::uint8_t, 4> palette_entry(InkRule rule, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    int c = 255 - r, m = 255 - g, y = 255 - b;
    switch (rule) {
        case InkRule::twocomp: {
            // The palette's own tie order: y when below m and c, else c; m when below c, else c.
            if (y < m) {
                (y < c ? y : c) = 0;
            } else {
                (m < c ? m : c) = 0;
            }
            return {static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(m), static_cast<std::uint8_t>(y),
                    0};
        }
        case InkRule::pdfx1a: return pdfx1a_pixel({c, m, y});
        case InkRule::k2cmy: break;
    }
    return k2cmy_pixel({c, m, y});
}

// The two extra columns let a pixel at either edge spread its error without a bounds test.
TwoCompDiffusion::TwoCompDiffusion(int width)
    : width_(width),
      current_(static_cast<std::size_t>(width) + 2),
      next_(static_cast<std::size_t>(width) + 2) {}

void TwoCompDiffusion::convert_row(std::span<const std::uint8_t> row, int components,
                                   std::span<std::uint8_t> out) {
    for (int p = 0; p < width_; ++p) {
        Cmy v = to_cmy(row.data() + static_cast<std::size_t>(p) * components, components);
        // Inks are scaled by 16, so full ink is 255 * 16 = 4080. The ink to drop is chosen with
        // the errors included and can therefore change from pixel to pixel.
        int want[3] = {16 * v.c + cur(p)[0], 16 * v.m + cur(p)[1], 16 * v.y + cur(p)[2]};
        int now[3] = {want[0], want[1], want[2]};
        now[twocomp_dropped(want[0], want[1], want[2])] = 0;
        for (int i = 0; i < 3; ++i) {
            if (now[i] < 0) now[i] = 0;
            if (now[i] > 4080) now[i] = 4080;
            // Taken after clamping, so the cut-off part counts as error too. A dropped ink of 100
            // gives want 1600 and e 1066, which adds 414 to the right, 177 below left, 296 below
            // and 59 below right.
            int e = (want[i] - now[i]) * 2 / 3;
            cur(p + 1)[i] = static_cast<std::int16_t>(cur(p + 1)[i] + e * 7 / 18);
            nxt(p - 1)[i] = static_cast<std::int16_t>(nxt(p - 1)[i] + e * 3 / 18);
            nxt(p)[i] = static_cast<std::int16_t>(nxt(p)[i] + e * 5 / 18);
            nxt(p + 1)[i] = static_cast<std::int16_t>(nxt(p + 1)[i] + e / 18);
            out[static_cast<std::size_t>(p) * 3 + i] = static_cast<std::uint8_t>(255 - now[i] / 16);
        }
    }
    // The errors gathered for the row below become current, and the used row is cleared to gather
    // the next ones.
    current_.swap(next_);
    for (Error& e : next_) e = {0, 0, 0};
}

RowConverter::RowConverter(InkRule rule, int width, int components)
    : rule_(rule),
      width_(width),
      components_(components),
      diffusion_(rule == InkRule::twocomp ? width : 0),
      out_(static_cast<std::size_t>(width) * output_components(rule)) {}

// The span points into out_ and holds only until the next call.
std::span<const std::uint8_t> RowConverter::convert(std::span<const std::uint8_t> row) {
    if (rule_ == InkRule::twocomp) {
        diffusion_.convert_row(row, components_, out_);
        return out_;
    }
    std::uint8_t* o = out_.data();
    const std::uint8_t* px = row.data();
    for (int p = 0; p < width_; ++p, px += components_, o += 4) {
        Cmy v = to_cmy(px, components_);
        auto q = rule_ == InkRule::k2cmy ? k2cmy_pixel(v) : pdfx1a_pixel(v);
        o[0] = q[0], o[1] = q[1], o[2] = q[2], o[3] = q[3];
    }
    return out_;
}

}  // namespace dotra
