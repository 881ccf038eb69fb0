// The ink rules of the three separating prolog kinds, applied to 8-bit pixels. Pure: values in, values
// out; the error diffusion of twocomp keeps its two error rows in the object.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace dotra {

// The prolog kinds that separate pictures, numbered as the engine numbers its prolog kinds.
enum class InkRule { k2cmy = 1, twocomp = 2, pdfx1a = 3 };

// Components of every converted pixel: 4 (CMYK) for k2cmy and pdfx1a, 3 (RGB) for twocomp.
constexpr int output_components(InkRule rule) { return rule == InkRule::twocomp ? 3 : 4; }

struct Cmy {
    int c, m, y;
};

// RGB (3 components) or CMYK (4) to C, M, Y with black moved into the three, each at most 255.
inline Cmy to_cmy(const std::uint8_t* px, int components) {
    if (components == 3) return {255 - px[0], 255 - px[1], 255 - px[2]};
    auto add = [](int a, int k) { return a + k > 255 ? 255 : a + k; };
    return {add(px[0], px[3]), add(px[1], px[3]), add(px[2], px[3])};
}

// k2cmy: C, M, Y, 0.
inline std::array<std::uint8_t, 4> k2cmy_pixel(Cmy v) {
    return {static_cast<std::uint8_t>(v.c), static_cast<std::uint8_t>(v.m), static_cast<std::uint8_t>(v.y),
            0};
}

// pdfx1a: K = min(C, M, Y) taken out of all three.
inline std::array<std::uint8_t, 4> pdfx1a_pixel(Cmy v) {
    int k = v.c < v.m ? v.c : v.m;
    if (v.y < k) k = v.y;
    return {static_cast<std::uint8_t>(v.c - k), static_cast<std::uint8_t>(v.m - k),
            static_cast<std::uint8_t>(v.y - k), static_cast<std::uint8_t>(k)};
}

// Which of c (0), m (1), y (2) twocomp leaves out: the smallest; on ties y, then m before c.
inline int twocomp_dropped(int c, int m, int y) {
    if (c < m) return c < y ? 0 : 2;
    return m < y ? 1 : 2;
}

// Palette entries (no diffusion): RRGGBB in, C M Y K out.
std::array<std::uint8_t, 4> palette_entry(InkRule rule, std::uint8_t r, std::uint8_t g, std::uint8_t b);

// twocomp's error diffusion over the rows of one image, 12-bit working scale.
class TwoCompDiffusion {
  public:
    explicit TwoCompDiffusion(int width);

    // Converts one row of `width` pixels of `components` (3 or 4) bytes into width * 3 RGB bytes.
    void convert_row(std::span<const std::uint8_t> row, int components, std::span<std::uint8_t> out);

  private:
    using Error = std::array<std::int16_t, 3>;
    Error& cur(int p) { return current_[p + 1]; }
    Error& nxt(int p) { return next_[p + 1]; }

    int width_;
    std::vector<Error> current_, next_;  // columns -1 .. width
};

// Converts one row of pixels by the rule: k2cmy and pdfx1a write width * 4 bytes, twocomp width * 3.
class RowConverter {
  public:
    RowConverter(InkRule rule, int width, int components);

    std::span<const std::uint8_t> convert(std::span<const std::uint8_t> row);

  private:
    InkRule rule_;
    int width_, components_;
    TwoCompDiffusion diffusion_;
    std::vector<std::uint8_t> out_;
};

}  // namespace dotra
