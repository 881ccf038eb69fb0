// The position code: the direction of every dot of a window of the pattern plane.
//
// The plane has coordinates X (to the right) and Y (downward), 0..kPatternMaxCoordinate each, and 63 x 63
// section pairs (sx, sy) that select unrelated planes over the same coordinates. A dot's letter depends
// only on (X, Y, sx, sy), never on the window that produced it.
#pragma once

#include <cstdint>
#include <span>

namespace dotra {

constexpr int kPatternMaxCoordinate = 410815348;  // 236 * 233 * 31 * 241
constexpr int kPatternMaxDots = 1073741823;       // largest width * height of one call
constexpr int kPatternMaxSection = 62;

// The engine's alphabet: direction codes 0..3 are r, u, l, d; the fifth character marks an empty cell.
constexpr const char* kDotAlphabet = "ruld ";

// Fills the width x height window whose top-left dot is (x0, y0) with the letters of sections (sx, sy).
// Cell (i, j), the dot (x0 + i, y0 + j), is grid[i + j * stride]; stride must be at least width and
// grid must address width x height cells in that layout. alphabet holds 5 characters: 0..3 for the
// direction codes, 4 the empty-cell marker. With overwrite (low 8 bits) clear, only cells holding the
// empty-cell marker are written.
// Returns 1 on success. On invalid arguments, or when the shift arrays cannot be allocated, prints one
// line starting "talvopattern: " on standard output, leaves the grid untouched and returns 0.
// Pure and reentrant: no shared state is written.
int generate_pattern(int x0, int y0, int width, int height, int sx, int sy, int stride, const char* alphabet,
                     char* grid, int overwrite);

// One window of the pattern, named: what generate_pattern below takes as positional arguments.
struct PatternWindow {
    int x0 = 0, y0 = 0;         // pattern coordinates of the top-left dot
    int width = 0, height = 0;  // dots
    int sx = 0, sy = 0;         // section pair, 0..kPatternMaxSection
    int stride = 0;             // cells from one grid row to the next; 0 means width
    const char* alphabet = kDotAlphabet;
    char* grid = nullptr;   // width x height cells in the stride layout
    bool overwrite = true;  // false: only cells holding the empty-cell marker are written
};

// generate_pattern with named fields, e.g.
//     generate_pattern({.x0 = x, .y0 = y, .width = w, .height = h, .grid = cells.data()});
// Same contract and result (1 on success, 0 after the "talvopattern: " line).
int generate_pattern(const PatternWindow& window);

// Shift sequence: out[i] = (S(t0 + i, section) + offset) mod 63, where S is the shift of line t in a
// section. Needs 0 <= t0, t0 + out.size() - 1 <= kPatternMaxCoordinate, 0 <= section <= 62, offset >= 0.
void shift_sequence(int t0, int section, int offset, std::span<std::int32_t> out);

// The 63-bit main sequence, for readers of the code.
int main_sequence_bit(int index);

}  // namespace dotra
