/*
 * Draws a sheet of dot pattern as a grey picture and answers which pattern position lies under a
 * pixel. Rendering runs in fixed stages: dots are laid down as ink coverage between 0 and 1, the
 * coverage is blurred, and only then turned into grey with lighting, bars and noise. Sheet
 * positions are in millimetres and picture positions in pixels. The two mappings between them must
 * stay exact inverses, because dots are placed with one while bars and truth lookups use the
 * other.
 */
#include "SyntheticPage.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <string>

#include "pattern/code/PatternCode.h"

namespace dotra::test {

SyntheticSheet::SyntheticSheet(double width_mm, double height_mm, double margin_mm,
                               std::vector<SyntheticArea> areas, ScanSettings settings)
    : width_mm_(width_mm),
      height_mm_(height_mm),
      margin_mm_(margin_mm),
      areas_(std::move(areas)),
      s_(settings) {}

// Truncates to whole pixels: 100 mm at 600 dpi is 2362.2, giving 2362.
int SyntheticSheet::width_px() const { return static_cast<int>(width_mm_ * s_.dpi / 25.4); }
int SyntheticSheet::height_px() const { return static_cast<int>(height_mm_ * s_.dpi / 25.4); }

// Scales, then turns about the sheet's centre, then narrows, and only at the end converts to
// pixels. A change of order here needs the reverse order in to_sheet.
std::pair<double, double> SyntheticSheet::to_picture(double x, double y) const {
    const double cx = width_mm_ / 2, cy = height_mm_ / 2, a = s_.rotation * M_PI / 180;
    const double dx = (x - cx) * s_.scale, dy = (y - cy) * s_.scale;
    const double rx = cx + dx * std::cos(a) - dy * std::sin(a), ry = cy + dx * std::sin(a) + dy * std::cos(a);
    // The slant narrows the picture towards its top.
    const double narrowing = 1 - s_.keystone * (1 - ry / height_mm_);
    // Narrowing is about the vertical centre line and leaves the row alone. With a keystone of 0.1
    // the factor is 0.9 at the top edge, 0.95 halfway down and 1 at the bottom.
    return {(cx + (rx - cx) * narrowing) * s_.dpi / 25.4, ry * s_.dpi / 25.4};
}

std::pair<double, double> SyntheticSheet::to_sheet(double px, double py) const {
    const double cx = width_mm_ / 2, cy = height_mm_ / 2, a = s_.rotation * M_PI / 180;
    // The narrowing depends on the row alone, and the row is unchanged by it, so it can be
    // computed directly from py and divided out before turning back.
    const double y_mm = py * 25.4 / s_.dpi, narrowing = 1 - s_.keystone * (1 - y_mm / height_mm_);
    const double rx = (px * 25.4 / s_.dpi - cx) / narrowing, ry = y_mm - cy;
    const double dx = rx * std::cos(a) + ry * std::sin(a), dy = -rx * std::sin(a) + ry * std::cos(a);
    return {cx + dx / s_.scale, cy + dy / s_.scale};
}

read::GreyImage SyntheticSheet::render() const {
    const int w = width_px(), h = height_px();
    std::vector<float> cover(static_cast<std::size_t>(w) * h, 0);
    const double grid = 0.3 * s_.dotscale, offset = 0.05 * s_.dotscale;
    // In pixels, so the print's scale counts here too: 0.04 mm at 600 dpi with both scales at 1 is
    // about 0.94 pixels.
    const double radius = s_.radius_mm * s_.dotscale * s_.scale * s_.dpi / 25.4;
    for (const SyntheticArea& a : areas_) {
        std::string code(static_cast<std::size_t>(a.width) * a.height, ' ');
        generate_pattern(a.x0, a.y0, a.width, a.height, a.sx, a.sy, a.width, kDotAlphabet, code.data(), 1);
        for (int j = 0; j < a.height; ++j)
            for (int i = 0; i < a.width; ++i) {
                const char letter = code[static_cast<std::size_t>(j) * a.width + i];
                double x = margin_mm_ + (a.col + i) * grid, y = margin_mm_ + (a.row + j) * grid;
                // A letter moves its dot by a sixth of the grid step (0.05 of 0.3). As y grows
                // downwards, 'd' adds and 'u' subtracts.
                x += letter == 'r' ? offset : letter == 'l' ? -offset : 0;
                y += letter == 'd' ? offset : letter == 'u' ? -offset : 0;
                const auto [px, py] = to_picture(x, y);
                // One pixel more than the radius on each side, so that partly covered edge pixels
                // are visited; the loops then clip the box to the picture.
                const int x0 = static_cast<int>(std::floor(px - radius - 1)),
                          x1 = static_cast<int>(std::ceil(px + radius + 1));
                const int y0 = static_cast<int>(std::floor(py - radius - 1)),
                          y1 = static_cast<int>(std::ceil(py + radius + 1));
                for (int yy = std::max(0, y0); yy <= std::min(h - 1, y1); ++yy)
                    for (int xx = std::max(0, x0); xx <= std::min(w - 1, x1); ++xx) {
                        int inside = 0;
                        // Soft edges come from 16 sample points per pixel: with 8 of them inside
                        // the dot, the pixel gains a coverage of 0.5.
                        for (int sy = 0; sy < 4; ++sy)
                            for (int sx = 0; sx < 4; ++sx) {
                                const double dx = xx + (sx + 0.5) / 4 - px, dy = yy + (sy + 0.5) / 4 - py;
                                inside += dx * dx + dy * dy <= radius * radius;
                            }
                        float& c = cover[static_cast<std::size_t>(yy) * w + xx];
                        // Capped, since touching dots may cover the same pixel twice.
                        c = std::min(1.0f, c + inside / 16.0f);
                    }
            }
    }
    if (s_.blur > 0) {
        // Cut off at three sigma: a blur of 1 reaches 3 pixels and gives a kernel of 7 weights,
        // scaled below to sum to 1 so that flat regions keep their value.
        const int reach = static_cast<int>(std::ceil(3 * s_.blur));
        std::vector<float> kernel(2 * reach + 1);
        float sum = 0;
        for (int k = -reach; k <= reach; ++k)
            sum += kernel[k + reach] = static_cast<float>(std::exp(-k * k / (2 * s_.blur * s_.blur)));
        for (float& k : kernel) k /= sum;
        // The blur runs along rows into tmp, then along columns back into cover. Writing rows in
        // place would feed blurred neighbours into later sums. Edge pixels are repeated beyond the
        // border.
        std::vector<float> tmp(cover.size());
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                float v = 0;
                for (int k = -reach; k <= reach; ++k)
                    v += kernel[k + reach] *
                         cover[static_cast<std::size_t>(y) * w + std::clamp(x + k, 0, w - 1)];
                tmp[static_cast<std::size_t>(y) * w + x] = v;
            }
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                float v = 0;
                for (int k = -reach; k <= reach; ++k)
                    v += kernel[k + reach] *
                         tmp[static_cast<std::size_t>(std::clamp(y + k, 0, h - 1)) * w + x];
                cover[static_cast<std::size_t>(y) * w + x] = v;
            }
    }
    read::GreyImage image;
    image.width = w;
    image.height = h;
    image.pixels.resize(cover.size());
    std::mt19937 rng(s_.seed);
    // The distribution needs a sigma above 0, so 1 stands in when noise is off; nothing is drawn
    // from it then.
    std::normal_distribution<double> noise(0, s_.noise > 0 ? s_.noise : 1);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double paper = 250 * (1 - s_.gradient * x / w);
            // Ink darkens along with the paper: ink 25 gives 25 where paper is 250, but 20 where
            // it is 200.
            double grey = paper - cover[static_cast<std::size_t>(y) * w + x] * (paper - s_.ink * paper / 250);
            if (!bars_.empty()) {
                // The pixel's centre is mapped back to the sheet. Bars replace the dots with hard
                // edges after the blur, and the last matching bar wins. A grey above 128 means the
                // local paper shade, not that grey.
                const auto [mx, my] = to_sheet(x + 0.5, y + 0.5);
                for (const Bar& b : bars_)
                    if (mx >= b.x0 && mx < b.x1 && my >= b.y0 && my < b.y1)
                        grey = b.grey > 128 ? paper : b.grey;
            }
            if (s_.noise > 0) grey += noise(rng);
            image.pixels[static_cast<std::size_t>(y) * w + x] =
                static_cast<std::uint8_t>(std::clamp(std::lround(grey), 0L, 255L));
        }
    return image;
}

std::optional<read::Position> SyntheticSheet::truth_at(double px, double py) const {
    // Rounds to the nearest grid point, ignoring the dot's own offset: 2.4 steps from the margin
    // is column 2. The distance to that point is not limited, but the point must belong to an
    // area.
    const auto [x, y] = to_sheet(px, py);
    const double grid = 0.3 * s_.dotscale;
    const int i = static_cast<int>(std::lround((x - margin_mm_) / grid)),
              j = static_cast<int>(std::lround((y - margin_mm_) / grid));
    // The last area placed wins, as the engine's overwriting does.
    for (auto a = areas_.rbegin(); a != areas_.rend(); ++a)
        if (i >= a->col && j >= a->row && i < a->col + a->width && j < a->row + a->height)
            return read::Position{a->x0 + i - a->col, a->y0 + j - a->row, a->sx, a->sy};
    return std::nullopt;
}

}  // namespace dotra::test
