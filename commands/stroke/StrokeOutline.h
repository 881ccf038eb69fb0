// A pen stroke as a filled outline: offset points on both sides of the sampled path, joined by smooth
// cubic segments, with optional disc caps. Pure: samples and width parameters in, PostScript out.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace dotra {

struct StrokeSample {
    double x = 0, y = 0;  // points
    double force = 0;
};

struct StrokeWidth {
    double forceconst = 72 * 0.3 / 25.4;  // nominal half-width, points
    bool useforce = true;                 // the half-width follows the force
    bool roundend = true;                 // disc caps at both ends
};

struct Point {
    double x = 0, y = 0;
};

// Normalises (dx, dy) in place and returns its length; lengths below 0.01 count as 0.01, so a zero
// vector stays zero.
double unit_vector(double& dx, double& dy);

// Half-width at a sample.
double half_width(double force, const StrokeWidth& width);

// The offset points of one side (+1 left, -1 right) of the path.
void outline_side(std::span<const StrokeSample> samples, int side, const StrokeWidth& width,
                  std::vector<Point>& points);

// Appends the cubic segment from b to c whose tangents follow the neighbours a and d.
void smooth_segment(std::string& out, Point a, Point b, Point c, Point d);

// The whole stroke from "% pen stroke" to "grestore".
std::string stroke_postscript(std::span<const StrokeSample> samples, const StrokeWidth& width);

// Reads a length (a number with an optional unit word) from the start of a text in points.
using LengthReader = std::function<double(std::string_view)>;

// "%lf" at the start of text, after white space: the number and the position after it; false when the
// text does not begin with a number.
bool scan_number(std::string_view text, double& value, std::size_t& end);

// The word (up to white space) that follows position p after white space.
std::string_view next_word(std::string_view text, std::size_t p);

enum class SampleRead { Next, Last, Malformed };

// Reads the group of three tokens at position p of the payload; pos receives the start of the next
// group when there is one.
SampleRead parse_sample(std::string_view payload, std::size_t& pos, const LengthReader& length,
                        StrokeSample& sample);

// All samples of a payload; none when it is malformed.
std::optional<std::vector<StrokeSample>> parse_stroke_payload(std::string_view payload,
                                                              const LengthReader& length);

}  // namespace dotra
