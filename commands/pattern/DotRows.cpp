#include "commands/pattern/DotRows.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string_view>
#include <vector>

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

// Direction number of every byte: r u l d give 0..3, every other byte -1.
constexpr std::array<signed char, 256> kDirection = [] {
    std::array<signed char, 256> table{};
    table.fill(-1);
    table['r'] = 0;
    table['u'] = 1;
    table['l'] = 2;
    table['d'] = 3;
    return table;
}();

// The characters of the pair and triple glyphs by their three direction numbers (the third ignored for
// pairs), so the encoder needs one lookup per character written.
constexpr std::array<char, 64> kTripleCharacters = [] {
    std::array<char, 64> table{};
    for (int g = 0; g < 64; ++g) table[g] = static_cast<char>(kMultiDotCharacters[kGlyphTriples + g]);
    return table;
}();
constexpr std::array<char, 16> kPairCharacters = [] {
    std::array<char, 16> table{};
    for (int g = 0; g < 16; ++g) table[g] = static_cast<char>(kMultiDotCharacters[kGlyphPairs + g]);
    return table;
}();

// Two letters at once: the pair code d0 + 4 * d1 of the bytes (first, second), or -1 when either is not
// a displaced dot. Indexed by first | second << 8.
const std::array<signed char, 65536> kPairCodes = [] {
    std::array<signed char, 65536> table{};
    for (int a = 0; a < 256; ++a)
        for (int b = 0; b < 256; ++b)
            table[a | b << 8] = (kDirection[a] < 0 || kDirection[b] < 0)
                                    ? static_cast<signed char>(-1)
                                    : static_cast<signed char>(kDirection[a] + 4 * kDirection[b]);
    return table;
}();

std::string_view trimmed_row(const PageDotBuffer& buffer, int r) {
    std::string_view row = buffer.row(r);
    const auto last = row.find_last_not_of(kNoDot);
    return last == std::string_view::npos ? std::string_view{} : row.substr(0, last + 1);
}

int rendered_rows(const PageDotBuffer& buffer) {
    return buffer.last_used_rows < buffer.rows ? buffer.last_used_rows : buffer.rows;
}

// A page's rows are collected and written at once: one large write instead of thousands of small ones.
void append_shown(std::string& out, std::string_view row) {
    out += '(';
    out += row;
    out += ") n\n";
}

// Glyphs of a run: one per set bit below the largest run, then the largest run once per whole multiple.
// The run of length L needs at most bits + L / 2^bits characters, never more than L.
char* put_run(char* out, std::size_t length, int first_glyph, int bits) {
    for (int j = 0; j < bits; ++j)
        if (length & (std::size_t{1} << j)) *out++ = static_cast<char>(kMultiDotCharacters[first_glyph + j]);
    const std::size_t whole = length >> bits;
    std::memset(out, kMultiDotCharacters[first_glyph + bits], whole);
    return out + whole;
}

// Writes the encoded row at out and returns its end. The text never has more characters than the row,
// so a destination of the row's size always suffices.
char* encode_multi_dot_row(char* out, std::string_view row, bool three_dots) {
    const std::size_t size = row.size();
    const unsigned char* p = reinterpret_cast<const unsigned char*>(row.data());
    std::size_t i = 0;
    for (;;) {
        // The body of a row: whole groups of displaced dots, one table lookup per group.
        if (three_dots) {
            while (i + 2 < size) {
                const int pair = kPairCodes[p[i] | p[i + 1] << 8], d2 = kDirection[p[i + 2]];
                if ((pair | d2) < 0) break;
                *out++ = kTripleCharacters[pair + 16 * d2];
                i += 3;
            }
        } else {
            while (i + 1 < size) {
                const int pair = kPairCodes[p[i] | p[i + 1] << 8];
                if (pair < 0) break;
                *out++ = kPairCharacters[pair];
                i += 2;
            }
        }
        if (i >= size) break;
        const int d0 = kDirection[p[i]];
        if (d0 >= 0) {
            const int d1 = i + 1 < size ? kDirection[p[i + 1]] : -1;
            if (d1 >= 0) {
                const int d2 = three_dots && i + 2 < size ? kDirection[p[i + 2]] : -1;
                if (d2 >= 0) {
                    *out++ = kTripleCharacters[d0 + 4 * d1 + 16 * d2];
                    i += 3;
                } else {
                    *out++ = kPairCharacters[d0 + 4 * d1];
                    i += 2;
                }
            } else {
                *out++ = static_cast<char>(kMultiDotCharacters[d0]);
                i += 1;
            }
            continue;
        }
        const unsigned char c = p[i];
        if (c == kNoDot || c == kNullDot) {
            std::size_t end = i + 1;
            while (end < size && p[end] == c) ++end;
            out = c == kNoDot ? put_run(out, end - i, kGlyphBlankRuns, 9)
                              : put_run(out, end - i, kGlyphDotRuns, 7);
            i = end;
            continue;
        }
        // A letter that is no dot of the code cannot come from the buffer; it is drawn as an empty step.
        *out++ = static_cast<char>(kMultiDotCharacters[kGlyphBlankRuns]);
        i += 1;
    }
    return out;
}

}  // namespace

unsigned char multi_dot_character(int glyph) {
    return kMultiDotCharacters.at(static_cast<std::size_t>(glyph));
}

namespace {

// Rows from the top: runs of empty rows become one "N el", every other row is shown after encode, which
// writes the row's text at a pointer and returns its end (never more bytes than the row has). The page
// text is sized for the worst case once and cut to what was written.
template <typename Encode>
void write_trimmed_rows(OutputSink& sink, const PageDotBuffer& buffer, std::string& out, Encode encode) {
    const int rows = rendered_rows(buffer);
    out.resize(static_cast<std::size_t>(buffer.cols + 24) * static_cast<std::size_t>(rows > 0 ? rows : 0));
    char* const begin = out.data();
    char* p = begin;
    int pending = 0;
    for (int r = 0; r < rows; ++r) {
        const std::string_view row = trimmed_row(buffer, r);
        if (row.empty()) {
            ++pending;
            continue;
        }
        if (pending) {
            p += std::snprintf(p, 24, "%d el\n", pending);
            pending = 0;
        }
        *p++ = '(';
        p = encode(p, row);
        std::memcpy(p, ") n\n", 4);
        p += 4;
    }
    out.resize(static_cast<std::size_t>(p - begin));
    sink.write_text(out);
}

}  // namespace

void write_one_dot_rows(OutputSink& sink, const PageDotBuffer& buffer, std::string& scratch) {
    write_trimmed_rows(sink, buffer, scratch, [](char* out, std::string_view row) {
        std::memcpy(out, row.data(), row.size());
        return out + row.size();
    });
}

void write_multi_dot_rows(OutputSink& sink, const PageDotBuffer& buffer, bool three_dots,
                          std::string& scratch) {
    write_trimmed_rows(sink, buffer, scratch, [three_dots](char* out, std::string_view row) {
        return encode_multi_dot_row(out, row, three_dots);
    });
}

void write_one_dot_rows(OutputSink& sink, const PageDotBuffer& buffer) {
    std::string scratch;
    write_one_dot_rows(sink, buffer, scratch);
}

void write_multi_dot_rows(OutputSink& sink, const PageDotBuffer& buffer, bool three_dots) {
    std::string scratch;
    write_multi_dot_rows(sink, buffer, three_dots, scratch);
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

namespace {

// Every row of renderer 5 in turn, each handed to show(row index, text).
template <typename Show>
void big_small_rows(const PageDotBuffer& buffer, PageImage& image, Show show) {
    std::string line;
    std::vector<unsigned char> pixels;
    int pixel = 255;  // reused for columns beyond the image width
    // Layout images are drawn at the size of the document's largest page, with a smaller page in their
    // lower-left corner: its rows start that much further down the image.
    if (image.height() > buffer.rows)
        image.skip(static_cast<long long>(image.height() - buffer.rows) * image.width());
    const int read = buffer.cols < image.width() ? buffer.cols : image.width();
    pixels.resize(static_cast<std::size_t>(read > 0 ? read : 0));
    for (int j = 0; j < buffer.rows; ++j) {
        const std::string_view row = buffer.row(j);
        line.assign(row);
        image.read_pixels(pixels.data(), pixels.size());
        for (int k = 0; k < buffer.cols; ++k) {
            if (line[k] == kNoDot) line[k] = kNullDot;
            if (k < read) pixel = pixels[static_cast<std::size_t>(k)];
            if (is_big_dot(buffer, j, k, pixel)) line[k] = static_cast<char>(line[k] - 32);
        }
        if (buffer.cols < image.width()) image.skip(image.width() - buffer.cols);
        show(j, std::string_view(line));
    }
}

}  // namespace

void write_big_small_rows(OutputSink& sink, const PageDotBuffer& buffer, PageImage& image, std::string& out) {
    out.clear();
    out.reserve((static_cast<std::size_t>(buffer.cols) + 5) * static_cast<std::size_t>(buffer.rows));
    big_small_rows(buffer, image, [&out](int, std::string_view line) { append_shown(out, line); });
    sink.write_text(out);
}

void for_each_shown_row(const PageDotBuffer& buffer, PageImage* image,
                        const std::function<void(int row, std::string_view text)>& show) {
    if (image) {
        big_small_rows(buffer, *image, show);
        return;
    }
    const int rows = rendered_rows(buffer);
    for (int r = 0; r < rows; ++r) {
        const std::string_view row = trimmed_row(buffer, r);
        if (!row.empty()) show(r, row);
    }
}

void write_big_small_rows(OutputSink& sink, const PageDotBuffer& buffer, PageImage& image) {
    std::string scratch;
    write_big_small_rows(sink, buffer, image, scratch);
}

}  // namespace dotra
