#include "commands/pattern/DotRows.h"

#include <array>
#include <string_view>

namespace dotra {

namespace {

constexpr int kGlyphDotRuns = 84;    // 84..91: runs of 1, 2, 4, ... 128 undisplaced dots
constexpr int kGlyphBlankRuns = 92;  // 92..101: empty runs of 1, 2, 4, ... 512 grid steps
constexpr int kGlyphPairs = 4;       // 4..19
constexpr int kGlyphTriples = 20;    // 20..83

constexpr std::array<unsigned char, 239> kMultiDotCharacters = [] {
    std::array<unsigned char, 239> table{};
    std::size_t n = 0;
    for (int c = 14; c <= 255; ++c)
        if (c != '(' && c != ')' && c != '\\') table[n++] = static_cast<unsigned char>(c);
    return table;
}();

// 2 x 2 dither thresholds, indexed by 2 * (row mod 2) + (column mod 2).
constexpr std::array<int, 4> kDitherThreshold = {80, 180, 230, 130};

// Direction number of a displaced dot r u l d, or -1.
int direction(char letter) {
    switch (letter) {
        case 'r':
            return 0;
        case 'u':
            return 1;
        case 'l':
            return 2;
        case 'd':
            return 3;
        default:
            return -1;
    }
}

std::string_view trimmed_row(const PageDotBuffer& buffer, int r) {
    std::string_view row = buffer.row(r);
    const auto last = row.find_last_not_of(kNoDot);
    return last == std::string_view::npos ? std::string_view{} : row.substr(0, last + 1);
}

int rendered_rows(const PageDotBuffer& buffer) {
    return buffer.last_used_rows < buffer.rows ? buffer.last_used_rows : buffer.rows;
}

// Appends "N el" for pending empty rows, then clears the count.
void flush_empty_rows(std::string& out, int& pending) {
    if (pending) out += std::to_string(pending) + " el\n";
    pending = 0;
}

// A page's rows are collected and written at once: one large write instead of thousands of small ones.
void append_shown(std::string& out, std::string_view row) {
    out += '(';
    out += row;
    out += ") n\n";
}

// Glyphs of a run: one per set bit below the largest run, then the largest run once per whole multiple.
void append_run(std::string& out, std::size_t length, int first_glyph, int bits) {
    for (int j = 0; j < bits; ++j)
        if (length & (std::size_t{1} << j)) out += static_cast<char>(multi_dot_character(first_glyph + j));
    for (std::size_t n = length >> bits; n > 0; --n)
        out += static_cast<char>(multi_dot_character(first_glyph + bits));
}

std::string encode_multi_dot_row(std::string_view row, bool three_dots) {
    std::string out;
    std::size_t i = 0;
    while (i < row.size()) {
        const char c = row[i];
        if (c == kNoDot || c == kNullDot) {
            std::size_t end = i;
            while (end < row.size() && row[end] == c) ++end;
            if (c == kNoDot)
                append_run(out, end - i, kGlyphBlankRuns, 9);
            else
                append_run(out, end - i, kGlyphDotRuns, 7);
            i = end;
            continue;
        }
        const int d0 = direction(c);
        const int d1 = i + 1 < row.size() ? direction(row[i + 1]) : -1;
        const int d2 = i + 2 < row.size() ? direction(row[i + 2]) : -1;
        if (three_dots && d0 >= 0 && d1 >= 0 && d2 >= 0) {
            out += static_cast<char>(multi_dot_character(kGlyphTriples + d0 + 4 * d1 + 16 * d2));
            i += 3;
        } else if (d0 >= 0 && d1 >= 0) {
            out += static_cast<char>(multi_dot_character(kGlyphPairs + d0 + 4 * d1));
            i += 2;
        } else {
            // A letter that is no dot of the code cannot come from the buffer; it is drawn as an empty step.
            out += static_cast<char>(multi_dot_character(d0 >= 0 ? d0 : kGlyphBlankRuns));
            i += 1;
        }
    }
    return out;
}

}  // namespace

unsigned char multi_dot_character(int glyph) {
    return kMultiDotCharacters.at(static_cast<std::size_t>(glyph));
}

namespace {

// Rows from the top: runs of empty rows become one "N el", every other row is shown after encode.
template <typename Encode>
void write_trimmed_rows(OutputSink& sink, const PageDotBuffer& buffer, std::size_t reserve, Encode encode) {
    std::string out;
    out.reserve(reserve);
    int pending = 0;
    const int rows = rendered_rows(buffer);
    for (int r = 0; r < rows; ++r) {
        const std::string_view row = trimmed_row(buffer, r);
        if (row.empty()) {
            ++pending;
            continue;
        }
        flush_empty_rows(out, pending);
        append_shown(out, encode(row));
    }
    sink.write_text(out);
}

}  // namespace

void write_one_dot_rows(OutputSink& sink, const PageDotBuffer& buffer) {
    write_trimmed_rows(sink, buffer, buffer.cells.size() + 8 * static_cast<std::size_t>(buffer.rows),
                       [](std::string_view row) { return row; });
}

void write_multi_dot_rows(OutputSink& sink, const PageDotBuffer& buffer, bool three_dots) {
    write_trimmed_rows(sink, buffer, 0,
                       [three_dots](std::string_view row) { return encode_multi_dot_row(row, three_dots); });
}

bool is_big_dot(const PageDotBuffer& buffer, int j, int k, int pixel) {
    if (pixel >= kDitherThreshold[2 * (j % 2) + (k % 2)]) return false;
    if (j == 0 || k == 0) return true;
    const std::string_view row = buffer.row(j);
    const char letter = row[k];
    if (letter == 'l' && row[k - 1] == 'r') return false;
    if (letter == 'u' && buffer.row(j - 1)[k] == 'd') return false;
    return true;
}

void write_big_small_rows(OutputSink& sink, const PageDotBuffer& buffer, PageImage& image) {
    std::string out, line;
    int pixel = 255;  // reused for columns beyond the image width
    // Layout images are drawn at the size of the document's largest page, with a smaller page in their
    // lower-left corner: its rows start that much further down the image.
    if (image.height() > buffer.rows)
        image.skip(static_cast<long long>(image.height() - buffer.rows) * image.width());
    for (int j = 0; j < buffer.rows; ++j) {
        const std::string_view row = buffer.row(j);
        line.assign(row);
        for (int k = 0; k < buffer.cols; ++k) {
            if (line[k] == kNoDot) line[k] = kNullDot;
            if (k < image.width()) pixel = image.next_pixel();
            if (is_big_dot(buffer, j, k, pixel)) line[k] = static_cast<char>(line[k] - 32);
        }
        if (buffer.cols < image.width()) image.skip(image.width() - buffer.cols);
        append_shown(out, line);
    }
    sink.write_text(out);
}

}  // namespace dotra
