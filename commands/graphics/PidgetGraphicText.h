// The PostScript of the built-in pidget graphics: the default selection frame, the call of a named
// graphic, and keyboard rows with their key frames, labels and key symbols. Pure: values in, text out.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace dotra {

// Labels of one keyboard row: key_count keys, four levels each, level-major (labels[level * key_count
// + key]); a label is a byte string or absent.
struct KeyRowLabels {
    int key_count = 0;
    std::span<const std::optional<std::string>> labels;

    // Absent for slots outside the table.
    const std::optional<std::string>& at(int level, int key) const;
};

// Where a pidget's graphic goes: lower-left corner and size in points, and its height in grid steps
// (the scale of the key symbols).
struct PidgetBox {
    double x = 0, y = 0;
    double width = 0, height = 0;
    int height_steps = 0;
};

// Whether the shifted label is the capital of the base label: both absent or equal, or byte by byte
// each pair is a Latin-1 capital and its small letter (A..Z and the umlauts and the ring).
bool case_pair(const std::optional<std::string>& upper, const std::optional<std::string>& lower);

// One line: a frame of rounded corners (radius r) drawn with line width lw.
std::string rounded_frame(double x, double y, double w, double h, double r, double lw);

// The 4 mm selection frame stretched to the box.
std::string selection_frame(const PidgetBox& box);

// The call of a named graphic whose own box is (x_offset, y_offset, width, height): its point
// (x_offset, y_offset) goes to the box's corner and its size is stretched to the box's. A width or
// height of 0 leaves that direction unscaled.
std::string graphic_call(std::string_view identifier, double x_offset, double y_offset, double width,
                         double height, const PidgetBox& box);

// A label shown in Helvetica of size fs at (x, y). Line feeds and the two characters "\n" break lines
// (each next line fs lower); carriage returns are dropped; parentheses and other backslashes are escaped.
std::string key_label(std::string_view label, double x, double y, double fs);

// A label of exactly one of the symbol bytes 8, 1, 5, drawn at (x, y) with scale s; nothing for any
// other label or for s = 0.
std::optional<std::string> key_symbol(std::string_view label, double x, double y, double s);

// The row number a selector names: the number after a leading "KeyboardRow", 1 when it does not start
// that way (as scanf reads "KeyboardRow%d").
int keyboard_row_number(std::string_view selector);

// The comment line and the keys of a keyboard row (selector and page number for the comment). Keys
// whose base label repeats in the next slots are drawn as one wide key; a row without keys writes only
// the comment.
std::string keyboard_row(std::string_view selector, int page, const PidgetBox& box,
                         const KeyRowLabels& labels);

}  // namespace dotra
