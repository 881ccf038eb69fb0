/*
 * Loads page pictures and turns them into letters on a dot grid, with each step feeding the next.
 * Two readers produce an 8-bit grey picture or nothing at all, a flood fill gathers its dark
 * pixels into weighted dot centres, and the decoder fits a grid to those centres and names each
 * dot by its shift from the nearest grid point. The grid fit goes from coarse to fine: a histogram
 * finds the phase for a given pitch, then repeated line fits correct origin and pitch together. No
 * state is kept between calls.
 */
#include "pattern/read/DotReader.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>

namespace dotra::read {

namespace {

// Phase of values on a lattice of the given pitch: the most common fractional position.
double lattice_phase(const std::vector<double>& values, double pitch) {
    // At pitch 10 the values 3.1, 13.0 and 22.9 have fractions 0.31, 0.30 and 0.29, which fall in
    // bins 19, 19 and 18.
    constexpr int kBins = 64;
    std::vector<int> histogram(kBins, 0);
    for (double v : values) {
        double f = std::fmod(v / pitch, 1.0);
        if (f < 0) f += 1;
        // The modulo catches a tiny negative fraction that rounds to exactly 1 once 1 is added; it
        // would index past the last bin.
        ++histogram[static_cast<int>(f * kBins) % kBins];
    }
    // Neighbouring bins are judged in pairs, wrapping from the last to the first, so a peak split
    // by a bin edge still wins. In the example bins 18 and 19 hold all three values, and the peak
    // is 19/64, about 0.297.
    int best = 0;
    for (int b = 1; b < kBins; ++b)
        if (histogram[b] + histogram[(b + 1) % kBins] > histogram[best] + histogram[(best + 1) % kBins])
            best = b;
    const double peak = (best + 1.0) / kBins;  // between the two best bins
    // Circular mean of the values near the peak.
    double sx = 0, sy = 0;
    for (double v : values) {
        double f = std::fmod(v / pitch, 1.0);
        if (f < 0) f += 1;
        double d = f - peak;
        // Takes the short way round the circle: a fraction of 0.01 against a peak of 1.0 is 0.01
        // away, not 0.99.
        d -= std::round(d);
        if (std::fabs(d) < 0.06) {
            sx += std::cos(2 * M_PI * f);
            sy += std::sin(2 * M_PI * f);
        }
    }
    // Averaging as angles keeps 0.99 and 0.01 near 0, where a plain mean would give 0.5. Without
    // values this is atan2(0, 0), so the phase is 0.
    double phase = std::atan2(sy, sx) / (2 * M_PI);
    if (phase < 0) phase += 1;
    return phase * pitch;
}

// Least-squares line through (index, position) pairs: position = a + b * index.
void fit_line(const std::vector<std::pair<int, double>>& points, double& a, double& b) {
    // Too few points, or points that all share one index, leave a and b as the caller set them.
    if (points.size() < 2) return;
    double n = 0, si = 0, sp = 0, sii = 0, sip = 0;
    for (auto [i, p] : points) {
        n += 1;
        si += i;
        sp += p;
        sii += static_cast<double>(i) * i;
        sip += i * p;
    }
    const double det = n * sii - si * si;
    if (std::fabs(det) < 1e-9) return;
    b = (n * sip - si * sp) / det;
    a = (sp - b * si) / n;
}

// Refines origin and pitch of one axis from the dots that lie on their grid line in that axis.
void refine_axis(const std::vector<double>& values, double& origin, double& pitch, double tolerance) {
    // Indices come from the current estimate, so a small pitch error pushes far dots out of
    // tolerance: 0.02 pixels a step is 2 pixels after 100 steps. Each pass refits the line and can
    // so take in dots that the one before missed.
    for (int pass = 0; pass < 3; ++pass) {
        std::vector<std::pair<int, double>> on_line;
        for (double v : values) {
            const int i = static_cast<int>(std::lround((v - origin) / pitch));
            if (std::fabs(v - (origin + i * pitch)) < tolerance) on_line.emplace_back(i, v);
        }
        fit_line(on_line, origin, pitch);
    }
}

}  // namespace

std::optional<GreyImage> read_pgm(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string magic;
    in >> magic;
    if (magic != "P5") return std::nullopt;
    auto skip_comments = [&] {
        in >> std::ws;
        while (in.peek() == '#') {
            std::string line;
            std::getline(in, line);
            in >> std::ws;
        }
    };
    GreyImage image;
    int max_value = 0;
    skip_comments();
    in >> image.width;
    skip_comments();
    in >> image.height;
    skip_comments();
    in >> max_value;
    // Exactly one byte separates header and pixels. Skipping all whitespace here would swallow
    // leading pixels whose values happen to be whitespace codes.
    in.get();
    if (!in || image.width <= 0 || image.height <= 0 || max_value != 255) return std::nullopt;
    image.pixels.resize(static_cast<std::size_t>(image.width) * image.height);
    in.read(reinterpret_cast<char*>(image.pixels.data()), static_cast<std::streamsize>(image.pixels.size()));
    if (in.gcount() != static_cast<std::streamsize>(image.pixels.size())) return std::nullopt;
    return image;
}

std::optional<GreyImage> read_pam_black(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    GreyImage image;
    int depth = 0, max_value = 0;
    std::string word;
    in >> word;
    if (word != "P7") return std::nullopt;
    while (in >> word && word != "ENDHDR") {
        if (word == "WIDTH")
            in >> image.width;
        else if (word == "HEIGHT")
            in >> image.height;
        else if (word == "DEPTH")
            in >> depth;
        else if (word == "MAXVAL")
            in >> max_value;
        else
            in >> word;  // TUPLTYPE and its value
    }
    // Steps over the line end after ENDHDR. A header that ends without that word has already put
    // the stream in a failed state, which the next check rejects.
    in.get();
    if (!in || image.width <= 0 || image.height <= 0 || depth != 4 || max_value != 255) return std::nullopt;
    const std::size_t n = static_cast<std::size_t>(image.width) * image.height;
    std::vector<std::uint8_t> cmyk(n * 4);
    in.read(reinterpret_cast<char*>(cmyk.data()), static_cast<std::streamsize>(cmyk.size()));
    if (in.gcount() != static_cast<std::streamsize>(cmyk.size())) return std::nullopt;
    image.pixels.resize(n);
    // Only the fourth channel, black, is kept, inverted so that full ink (255) becomes dark (0) as
    // in a grey picture.
    for (std::size_t i = 0; i < n; ++i) image.pixels[i] = static_cast<std::uint8_t>(255 - cmyk[4 * i + 3]);
    return image;
}

std::vector<Dot> find_dots(const GreyImage& image, double max_mass, int ink_threshold) {
    std::vector<Dot> dots;
    std::vector<std::uint8_t> seen(image.pixels.size(), 0);
    std::vector<std::pair<int, int>> stack;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const std::size_t start = static_cast<std::size_t>(y) * image.width + x;
            if (seen[start] || image.pixels[start] >= ink_threshold) continue;
            double mass = 0, mx = 0, my = 0;
            // Pixels are marked when pushed, not when popped, so none enters the stack twice or is
            // weighed twice.
            seen[start] = 1;
            stack.assign(1, {x, y});
            while (!stack.empty()) {
                auto [px, py] = stack.back();
                stack.pop_back();
                // Darker pixels pull the centre harder: with a threshold of 128, a pixel of 0
                // weighs 1 and one of 96 weighs 0.25.
                const double ink = static_cast<double>(ink_threshold - image.at(px, py)) / ink_threshold;
                mass += ink;
                mx += ink * (px + 0.5);
                my += ink * (py + 0.5);
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int nx = px + dx, ny = py + dy;
                        if (nx < 0 || ny < 0 || nx >= image.width || ny >= image.height) continue;
                        const std::size_t i = static_cast<std::size_t>(ny) * image.width + nx;
                        if (seen[i] || image.pixels[i] >= ink_threshold) continue;
                        seen[i] = 1;
                        stack.emplace_back(nx, ny);
                    }
            }
            // The lower bound drops faint traces and also keeps the divisions away from zero.
            if (mass > 0.05 && mass <= max_mass) dots.push_back({mx / mass, my / mass, mass});
        }
    return dots;
}

// Takes x before y but returns row before column; both are negative for points more than half a
// step before the origin.
std::pair<int, int> DotGrid::nearest(double x, double y) const {
    return {static_cast<int>(std::lround((y - origin_y) / pitch_y)),
            static_cast<int>(std::lround((x - origin_x) / pitch_x))};
}

DotGrid decode_grid(const std::vector<Dot>& dots, double pitch, double offset) {
    DotGrid grid;
    grid.pitch_x = grid.pitch_y = pitch;
    std::vector<double> xs, ys;
    for (const auto& d : dots) {
        xs.push_back(d.x);
        ys.push_back(d.y);
    }
    // About half of the dots (u, d and undisplaced ones) sit on their column line, the other half on
    // their row line: the most common phase on each axis is the grid's.
    grid.origin_x = lattice_phase(xs, pitch);
    grid.origin_y = lattice_phase(ys, pitch);
    // Half the offset is also the limit below which a dot counts as undisplaced, so dots shifted
    // along this axis stay out of its fit.
    refine_axis(xs, grid.origin_x, grid.pitch_x, offset / 2);
    refine_axis(ys, grid.origin_y, grid.pitch_y, offset / 2);

    for (const auto& d : dots) {
        const auto [row, col] = grid.nearest(d.x, d.y);
        Cell cell;
        cell.x = grid.origin_x + col * grid.pitch_x;
        cell.y = grid.origin_y + row * grid.pitch_y;
        cell.mass = d.mass;
        const double dx = d.x - cell.x, dy = d.y - cell.y;
        // With an offset of 4, a dot at dx 3.6 and dy 0.3 exceeds the limit of 2 and, leaning
        // mostly to the right, reads 'r'. Equal shifts on both axes are read as vertical.
        if (std::max(std::fabs(dx), std::fabs(dy)) < offset / 2)
            cell.letter = '.';
        else if (std::fabs(dx) > std::fabs(dy))
            cell.letter = dx > 0 ? 'r' : 'l';
        else
            cell.letter = dy < 0 ? 'u' : 'd';  // picture rows grow downwards: up on paper is smaller y
        // The first dot to reach a grid point keeps it; later ones are only counted as conflicts.
        if (!grid.cells.emplace(std::make_pair(row, col), cell).second) ++grid.conflicts;
    }
    return grid;
}

}  // namespace dotra::read
