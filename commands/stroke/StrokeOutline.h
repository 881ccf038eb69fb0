// A pen stroke as a filled outline: offset points on both sides of the sampled path, joined by smooth
// cubic segments, with optional disc caps. Pure: samples and width parameters in, PostScript out.
#pragma once

#include <cmath>
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "commands/graphics/PsNumber.h"
#include "commands/stroke/PressureTable.h"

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
inline double unit_vector(double& dx, double& dy) {
    double length = std::sqrt(dx * dx + dy * dy);
    if (length < 0.01) length = 0.01;
    dx /= length;
    dy /= length;
    return length;
}

// Half-width at a sample.
inline double half_width(double force, const StrokeWidth& width) {
    if (!width.useforce) return width.forceconst;
    return kPressureTable[static_cast<std::size_t>(pressure_index(force))] * width.forceconst / 65536;
}

// The offset points of one side (+1 left, -1 right) of the path.
void outline_side(std::span<const StrokeSample> samples, int side, const StrokeWidth& width,
                  std::vector<Point>& points);

// Text that writers fill through a pointer: room(n) gives the place for n more characters, commit(end)
// takes what was written up to end. Grows by doubling; nothing is initialised that is not written.
class PsText {
  public:
    char* room(std::size_t n) {
        if (capacity_ - size_ < n) grow(n);
        return data_.get() + size_;
    }
    void commit(char* end) { size_ = static_cast<std::size_t>(end - data_.get()); }
    void reserve(std::size_t n) {
        if (n > capacity_) grow(n - size_);
    }
    std::string_view view() const { return {data_.get(), size_}; }

  private:
    void grow(std::size_t n);

    std::unique_ptr<char[]> data_;
    std::size_t size_ = 0, capacity_ = 0;
};

// Room for one segment: six numbers, each with a space, and "ct\n".
constexpr std::size_t kSegmentRoom = 6 * (kFixedNumberRoom + 1) + 3;

// Writes the cubic segment from b to c whose tangents follow the neighbours a and d at p (room for
// kSegmentRoom characters) and returns the end; or appends it to out.
char* smooth_segment(char* p, Point a, Point b, Point c, Point d);
void smooth_segment(std::string& out, Point a, Point b, Point c, Point d);

// The whole stroke from "% pen stroke" to "grestore", appended to out.
void write_stroke(PsText& out, std::span<const StrokeSample> samples, const StrokeWidth& width);
std::string stroke_postscript(std::span<const StrokeSample> samples, const StrokeWidth& width);

// "%lf" at the start of text, after white space: the number and the position after it; false when the
// text does not begin with a number.
bool scan_number(std::string_view text, double& value, std::size_t& end);

// The word (up to white space) that follows position p after white space.
std::string_view next_word(std::string_view text, std::size_t p);

enum class SampleRead { Next, Last, Malformed };

// Reads the group of three tokens at position p of the payload; pos receives the start of the next
// group when there is one. Lengths are a number with an optional unit word (the word that follows the
// number, in the same token or the next); without a unit word they are in default_unit points.
SampleRead parse_sample(std::string_view payload, std::size_t& pos, double default_unit,
                        StrokeSample& sample);

// All samples of a payload; none when it is malformed.
std::optional<std::vector<StrokeSample>> parse_stroke_payload(std::string_view payload, double default_unit);

}  // namespace dotra
