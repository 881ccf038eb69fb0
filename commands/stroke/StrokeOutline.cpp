#include "commands/stroke/StrokeOutline.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "commands/stroke/PressureTable.h"
#include "lib/Interpreter.h"

namespace dotra {

namespace {

// White space as the C library's scanf sees it in the "C" locale.
bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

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

// Reads the groups of a payload. Positions are pointers into it; every search for a space starts
// after the part of the text that a reading has already shown to hold none.
class PayloadReader {
  public:
    PayloadReader(std::string_view payload, double default_unit)
        : text_(payload), end_(payload.data() + payload.size()), default_unit_(default_unit) {}

    SampleRead group(std::size_t& pos, StrokeSample& sample) {
        if (pos >= text_.size()) return SampleRead::Malformed;  // no space after p + 1
        const char* const p = text_.data() + pos;
        const char* clear = nullptr;
        sample.x = length(p, clear);
        const char* const before_y = find_space(std::max(p + 1, clear));
        if (!before_y) return SampleRead::Malformed;
        sample.y = length(before_y, clear);
        const char* const before_force = find_space(std::max(before_y + 1, clear));
        if (!before_force) return SampleRead::Malformed;
        const char* end = nullptr;
        if (!number(before_force, sample.force, end, clear)) return SampleRead::Malformed;
        const char* const next = find_space(std::max(before_force + 1, clear));
        if (!next) return SampleRead::Last;
        pos = static_cast<std::size_t>(next - text_.data());
        return SampleRead::Next;
    }

  private:
    // The first space at or after p, or null.
    const char* find_space(const char* p) const {
        for (; p < end_; ++p)
            if (*p == ' ') return p;
        return nullptr;
    }

    // "%lf" at p: the number and the position after it. clear receives a position up to which the text
    // from p + 1 holds no space: the number's end, when no more than the character at p was skipped
    // before it.
    [[gnu::always_inline]] bool number(const char* p, double& value, const char*& end,
                                       const char*& clear) const {
        const char* start = std::min(p, end_);
        while (start != end_ && is_space(*start)) ++start;
        clear = p + 1;
        if (!plain_decimal(start, value, end)) {
            const std::size_t at = static_cast<std::size_t>(std::min(p, end_) - text_.data());
            const std::string_view window = reading_window(text_, at);
            std::size_t window_end = 0;
            if (!scan_number(window, value, window_end)) return false;
            end = window.data() + window_end;
        }
        if (start <= p + 1) clear = end;
        return true;
    }

    // A plain decimal at p (an optional "-", digits, an optional point and digits; at most 15 digits,
    // not followed by an exponent or a hexadecimal mark): the digits as an integer divided by a power
    // of ten. Both are exact doubles and the quotient is rounded once, so the value is the correctly
    // rounded one that the library's reading gives. False for anything else.
    [[gnu::always_inline]] bool plain_decimal(const char* q, double& value, const char*& end) const {
        static constexpr double kPower[] = {1,   1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                            1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
        const bool negative = q != end_ && *q == '-';
        q += negative;
        const char* const first_digit = q;
        std::uint64_t digits = 0;
        unsigned digit = 0;
        for (; q != end_ && (digit = static_cast<unsigned char>(*q) - unsigned{'0'}) < 10; ++q)
            digits = digits * 10 + digit;
        std::ptrdiff_t count = q - first_digit, decimals = 0;
        if (q != end_ && *q == '.') {
            const char* const first_decimal = ++q;
            for (; q != end_ && (digit = static_cast<unsigned char>(*q) - unsigned{'0'}) < 10; ++q)
                digits = digits * 10 + digit;
            decimals = q - first_decimal;
            count += decimals;
        }
        if (count == 0 || count > 15) return false;
        if (q != end_ && ((*q | 0x20) == 'e' || (*q | 0x20) == 'x')) return false;
        value = static_cast<double>(digits) / kPower[decimals];
        if (negative) value = -value;
        end = q;
        return true;
    }

    // A length at p: a number and the word after it (the rest of its token, or the next token) when
    // that is a unit word; 0 when there is no number. clear as for number.
    [[gnu::always_inline]] double length(const char* p, const char*& clear) {
        double value = 0;
        const char* end = nullptr;
        if (!number(p, value, end, clear)) return 0;
        const char* word = end;
        while (word != end_ && is_space(*word)) ++word;
        // Every unit word begins with a small letter: a number that follows is not read as a word.
        if (word == end_ || *word < 'a' || *word > 'z') return value * default_unit_;
        const char* word_end = word;
        while (word_end != end_ && !is_space(*word_end)) ++word_end;
        if (word == end && clear == end) clear = word_end;  // the word is the rest of the number's token
        const std::string_view unit(word,
                                    static_cast<std::size_t>(std::min<std::ptrdiff_t>(word_end - word, 19)));
        if (!same_word(unit, unit_word_)) {
            unit_word_ = unit;
            unit_factor_ = unit_factor(unit);
        }
        return value * (unit_factor_ != 0 ? unit_factor_ : default_unit_);
    }

    static bool same_word(std::string_view a, std::string_view b) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (a[i] != b[i]) return false;
        return true;
    }

    const std::string_view text_;
    const char* const end_;
    const double default_unit_;
    // The factor of the unit word read last: in a payload the same word follows nearly every length.
    std::string_view unit_word_;
    double unit_factor_ = 0;
};

char* put(char* p, std::string_view text) {
    std::memcpy(p, text.data(), text.size());
    return p + text.size();
}

[[gnu::always_inline]] inline char* put_number(char* p, double value) {
    p = write_fixed3(p, value);
    *p++ = ' ';
    return p;
}

// Room for a line of up to five numbers and its words.
constexpr std::size_t kLineRoom = 5 * (kFixedNumberRoom + 1) + 32;

// "x y op\n" with three decimals.
void put_point(PsText& out, Point point, std::string_view op) {
    char* p = out.room(kLineRoom);
    p = put_number(p, point.x);
    p = put_number(p, point.y);
    p = put(p, op);
    out.commit(p);
}

}  // namespace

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

void PsText::grow(std::size_t n) {
    const std::size_t capacity = std::max({size_ + n, 2 * capacity_, std::size_t{4096}});
    auto data = std::make_unique_for_overwrite<char[]>(capacity);
    if (size_ > 0) std::memcpy(data.get(), data_.get(), size_);
    data_ = std::move(data);
    capacity_ = capacity;
}

char* smooth_segment(char* p, Point a, Point b, Point c, Point d) {
    double lx = c.x - b.x, ly = c.y - b.y;
    const double third = unit_vector(lx, ly) / 3;
    double t1x = c.x - a.x, t1y = c.y - a.y;
    unit_vector(t1x, t1y);
    double t2x = b.x - d.x, t2y = b.y - d.y;
    unit_vector(t2x, t2y);
    p = put_number(p, b.x + t1x * third);
    p = put_number(p, b.y + t1y * third);
    p = put_number(p, c.x + t2x * third);
    p = put_number(p, c.y + t2y * third);
    p = put_number(p, c.x);
    p = put_number(p, c.y);
    return put(p, "ct\n");
}

void smooth_segment(std::string& out, Point a, Point b, Point c, Point d) {
    char segment[kSegmentRoom];
    out.append(segment, smooth_segment(segment, a, b, c, d));
}

void write_stroke(PsText& out, std::span<const StrokeSample> samples, const StrokeWidth& width) {
    const std::size_t n = samples.size();
    // Enough for the usual sizes of numbers: a stroke is written without growing its text.
    out.reserve(out.view().size() + 256 + 2 * 64 * n);
    out.commit(put(out.room(32), "% pen stroke\ngsave\nnp\n"));
    std::vector<Point> side;
    outline_side(samples, +1, width, side);
    if (n == 2) {
        put_point(out, side[0], "mt\n");
        put_point(out, side[1], "l\n");
        outline_side(samples, -1, width, side);
        char* p = out.room(kLineRoom);
        p = write_fixed(p, side[1].x, 3);
        *p++ = ' ';
        p = write_fixed(p, side[1].y, 5);
        out.commit(put(p, " l\n"));
        put_point(out, side[0], "l\n");
    } else if (n >= 3) {
        // From B to C of each segment, with the neighbours A and D held at the ends of the side: the
        // left side forward, then the right side backward.
        const Point* L = side.data();
        put_point(out, L[0], "mt\n");
        for (std::size_t j = 0; j + 1 < n; ++j)
            out.commit(smooth_segment(out.room(kSegmentRoom), L[j == 0 ? 0 : j - 1], L[j], L[j + 1],
                                      L[std::min(j + 2, n - 1)]));
        outline_side(samples, -1, width, side);
        const Point* R = side.data();
        put_point(out, R[n - 1], "l\n");
        for (std::size_t j = n - 1; j >= 1; --j)
            out.commit(smooth_segment(out.room(kSegmentRoom), R[std::min(j + 1, n - 1)], R[j], R[j - 1],
                                      R[j >= 2 ? j - 2 : 0]));
    }
    out.commit(put(out.room(32), "closepath\nfill\n"));
    if (width.roundend && n > 0) {
        for (std::size_t i : {std::size_t{0}, n - 1}) {
            double dx = side[i].x - samples[i].x, dy = side[i].y - samples[i].y;
            const double r = unit_vector(dx, dy);
            char* p = out.room(kLineRoom);
            p = put(p, "np ");
            p = put_number(p, samples[i].x);
            p = put_number(p, samples[i].y);
            p = put(p, "mt ");
            p = put_number(p, samples[i].x);
            p = put_number(p, samples[i].y);
            p = put_number(p, r);
            out.commit(put(p, "0 360 acf\n"));
        }
    }
    out.commit(put(out.room(32), "grestore\n"));
}

std::string stroke_postscript(std::span<const StrokeSample> samples, const StrokeWidth& width) {
    PsText out;
    write_stroke(out, samples, width);
    return std::string(out.view());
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

SampleRead parse_sample(std::string_view payload, std::size_t& pos, double default_unit,
                        StrokeSample& sample) {
    return PayloadReader(payload, default_unit).group(pos, sample);
}

std::optional<std::vector<StrokeSample>> parse_stroke_payload(std::string_view payload, double default_unit) {
    std::vector<StrokeSample> samples;
    // A group takes at least three characters, usually about twenty: room for the samples of most
    // payloads at once, up to a size that a huge payload cannot make wasteful.
    samples.reserve(std::min<std::size_t>(payload.size() / 8 + 1, 65536));
    PayloadReader reader(payload, default_unit);
    std::size_t pos = 0;
    for (;;) {
        StrokeSample sample;
        const SampleRead read = reader.group(pos, sample);
        if (read == SampleRead::Malformed) return std::nullopt;
        samples.push_back(sample);
        if (read == SampleRead::Last) return samples;
    }
}

}  // namespace dotra
