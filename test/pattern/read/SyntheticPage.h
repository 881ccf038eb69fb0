// Test support: pictures of pattern made in the test, as a scanner would give them: the dots of chosen
// areas of the code drawn with soft edges, then turned and scaled, blurred, unevenly lit and noisy.
// Knows, for any picture position, which pattern position lies there.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "pattern/read/DotReader.h"
#include "pattern/read/PositionDecoder.h"

namespace dotra::test {

// A rectangle of grid points on the sheet and the code it carries.
struct SyntheticArea {
    int col = 0, row = 0, width = 0, height = 0;  // grid points, from the sheet's first one
    int x0 = 0, y0 = 0, sx = 0, sy = 0;           // pattern position of its top-left dot
};

struct ScanSettings {
    double dpi = 600;
    double rotation = 0;  // degrees, about the sheet's centre
    double scale = 1;     // of the whole print
    double dotscale = 1;  // grid step and dots, as printed
    double radius_mm = 0.04;
    double blur = 0;      // Gaussian, sigma in pixels
    double noise = 0;     // Gaussian, sigma in grey levels
    double gradient = 0;  // paper darkens by this share from left to right
    double keystone =
        0;  // a slanted photograph: the picture's top row is this share narrower than its bottom
    std::uint8_t ink = 25;  // grey of a dot's centre
    std::uint32_t seed = 1;
};

class SyntheticSheet {
  public:
    SyntheticSheet(double width_mm, double height_mm, double margin_mm, std::vector<SyntheticArea> areas,
                   ScanSettings settings);

    read::GreyImage render() const;

    // The pattern position of the grid point nearest a picture position, when it lies in an area.
    std::optional<read::Position> truth_at(double px, double py) const;

    // Black ink over a rectangle of the sheet (millimetres), or paper where there was ink.
    void add_bar(double x0, double y0, double x1, double y1, std::uint8_t grey) {
        bars_.push_back({x0, y0, x1, y1, grey});
    }

    int width_px() const;
    int height_px() const;

  private:
    struct Bar {
        double x0, y0, x1, y1;
        std::uint8_t grey;
    };
    std::pair<double, double> to_picture(double x_mm, double y_mm) const;
    std::pair<double, double> to_sheet(double px, double py) const;

    double width_mm_, height_mm_, margin_mm_;
    std::vector<SyntheticArea> areas_;
    ScanSettings s_;
    std::vector<Bar> bars_;
};

}  // namespace dotra::test
