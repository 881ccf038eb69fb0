#include "commands/stroke/StrokeOutline.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "commands/graphics/PsNumber.h"
#include "commands/stroke/PressureTable.h"

namespace dotra {

namespace {

// White space as the C library's scanf sees it in the "C" locale.
bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The text from p that a reading of a number and one following word can look at: white space, a token,
// white space, a token. The payload is not read to its end for every group.
std::string_view reading_window(std::string_view payload, std::size_t p) {
    p = std::min(p, payload.size());
    std::size_t end = p;
    for (int token = 0; token < 2; ++token) {
        while (end < payload.size() && is_space(payload[end])) ++end;
        while (end < payload.size() && !is_space(payload[end])) ++end;
    }
    return payload.substr(p, end - p);
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

void append_point(std::string& out, Point p, const char* op) {
    append_fixed3(out, p.x, p.y);
    out += op;
    out += '\n';
}

}  // namespace

double unit_vector(double& dx, double& dy) {
    double length = std::sqrt(dx * dx + dy * dy);
    if (length < 0.01) length = 0.01;
    dx /= length;
    dy /= length;
    return length;
}

double half_width(double force, const StrokeWidth& width) {
    if (!width.useforce) return width.forceconst;
    return kPressureTable[static_cast<std::size_t>(pressure_index(force))] * width.forceconst / 65536;
}

void outline_side(std::span<const StrokeSample> samples, int side, const StrokeWidth& width,
                  std::vector<Point>& points) {
    const std::size_t n = samples.size();
    points.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        double dx = 1, dy = 0;
        if (n > 1) {
            const StrokeSample& from = samples[i == 0 ? 0 : i == n - 1 ? n - 2 : i - 1];
            const StrokeSample& to = samples[i == 0 ? 1 : i == n - 1 ? n - 1 : i + 1];
            dx = to.x - from.x;
            dy = to.y - from.y;
        }
        unit_vector(dx, dy);
        const double w = half_width(samples[i].force, width);
        points[i] = {samples[i].x - side * dy * w, samples[i].y + side * dx * w};
    }
}

void smooth_segment(std::string& out, Point a, Point b, Point c, Point d) {
    double lx = c.x - b.x, ly = c.y - b.y;
    const double third = unit_vector(lx, ly) / 3;
    double t1x = c.x - a.x, t1y = c.y - a.y;
    unit_vector(t1x, t1y);
    double t2x = b.x - d.x, t2y = b.y - d.y;
    unit_vector(t2x, t2y);
    append_fixed3(out, b.x + t1x * third, b.y + t1y * third, c.x + t2x * third, c.y + t2y * third, c.x, c.y);
    out += "ct\n";
}

std::string stroke_postscript(std::span<const StrokeSample> samples, const StrokeWidth& width) {
    const std::size_t n = samples.size();
    std::string out;
    out.reserve(64 + 2 * 64 * n);
    out += "% pen stroke\ngsave\nnp\n";
    std::vector<Point> side;
    outline_side(samples, +1, width, side);
    if (n == 2) {
        append_point(out, side[0], "mt");
        append_point(out, side[1], "l");
        outline_side(samples, -1, width, side);
        append_fixed(out, side[1].x, 3);
        out += ' ';
        append_fixed(out, side[1].y, 5);
        out += " l\n";
        append_point(out, side[0], "l");
    } else if (n >= 3) {
        const std::vector<Point>& L = side;
        append_point(out, L[0], "mt");
        smooth_segment(out, L[0], L[0], L[1], L[2]);
        for (std::size_t q = 0; q + 4 <= n; ++q) smooth_segment(out, L[q], L[q + 1], L[q + 2], L[q + 3]);
        smooth_segment(out, L[n - 3], L[n - 2], L[n - 1], L[n - 1]);
        outline_side(samples, -1, width, side);
        const std::vector<Point>& R = side;
        append_point(out, R[n - 1], "l");
        smooth_segment(out, R[n - 1], R[n - 1], R[n - 2], R[n - 3]);
        for (std::size_t q = n - 1; q >= 3; --q) smooth_segment(out, R[q], R[q - 1], R[q - 2], R[q - 3]);
        smooth_segment(out, R[2], R[1], R[0], R[0]);
    }
    out += "closepath\nfill\n";
    if (width.roundend && n > 0) {
        for (std::size_t i : {std::size_t{0}, n - 1}) {
            double dx = side[i].x - samples[i].x, dy = side[i].y - samples[i].y;
            const double r = unit_vector(dx, dy);
            out += "np ";
            append_fixed3(out, samples[i].x, samples[i].y);
            out += "mt ";
            append_fixed3(out, samples[i].x, samples[i].y, r);
            out += "0 360 acf\n";
        }
    }
    out += "grestore\n";
    return out;
}

bool scan_number(std::string_view text, double& value, std::size_t& end) {
    std::size_t p = 0;
    while (p < text.size() && is_space(text[p])) ++p;
    // Plain decimals the quick way; anything else (hexadecimal, inf, nan, "+", an exponent) as scanf
    // reads it.
    const std::size_t digits = p + (p < text.size() && text[p] == '-');
    if (digits < text.size() && (is_digit(text[digits]) || text[digits] == '.') &&
        !(text[digits] == '0' && digits + 1 < text.size() && (text[digits + 1] | 0x20) == 'x')) {
        const auto result = std::from_chars(text.data() + p, text.data() + text.size(), value);
        const std::size_t stop = static_cast<std::size_t>(result.ptr - text.data());
        if (result.ec == std::errc() && (stop == text.size() || (text[stop] | 0x20) != 'e')) {
            end = stop;
            return true;
        }
    }
    const std::string copy(text);
    int consumed = 0;
    if (std::sscanf(copy.c_str(), "%lf%n", &value, &consumed) != 1) return false;
    end = static_cast<std::size_t>(consumed);
    return true;
}

std::string_view next_word(std::string_view text, std::size_t p) {
    while (p < text.size() && is_space(text[p])) ++p;
    std::size_t end = p;
    while (end < text.size() && !is_space(text[end])) ++end;
    return text.substr(p, end - p);
}

SampleRead parse_sample(std::string_view payload, std::size_t& pos, const LengthReader& length,
                        StrokeSample& sample) {
    const std::size_t p = pos;
    sample.x = length(reading_window(payload, p));
    const std::size_t before_y = payload.find(' ', p + 1);
    if (before_y == std::string_view::npos) return SampleRead::Malformed;
    sample.y = length(reading_window(payload, before_y));
    const std::size_t before_force = payload.find(' ', before_y + 1);
    if (before_force == std::string_view::npos) return SampleRead::Malformed;
    std::size_t end = 0;
    if (!scan_number(reading_window(payload, before_force), sample.force, end)) return SampleRead::Malformed;
    const std::size_t next = payload.find(' ', before_force + 1);
    if (next == std::string_view::npos) return SampleRead::Last;
    pos = next;
    return SampleRead::Next;
}

std::optional<std::vector<StrokeSample>> parse_stroke_payload(std::string_view payload,
                                                              const LengthReader& length) {
    std::vector<StrokeSample> samples;
    std::size_t pos = 0;
    for (;;) {
        StrokeSample sample;
        const SampleRead read = parse_sample(payload, pos, length, sample);
        if (read == SampleRead::Malformed) return std::nullopt;
        samples.push_back(sample);
        if (read == SampleRead::Last) return samples;
    }
}

}  // namespace dotra
