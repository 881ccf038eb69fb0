// A synthetic picture body for the separation benchmarks: a true-colour image header, W x H pixels of
// ASCII85 data (a smooth gradient with some detail), "~>" and "showpage", produced in pieces.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mixed/bitmapseparation/Ascii85.h"

namespace dotra::bench {

class StringOut : public ByteStage {
  public:
    void write(std::span<const std::uint8_t> bytes) override { text.append(bytes.begin(), bytes.end()); }
    void finish() override {}
    std::string text;
};

// Calls emit(text) with the body in pieces of about one row each.
template <typename Emit>
void synthetic_body(int width, int height, Emit emit) {
    emit(std::to_string(width) + " " + std::to_string(height) + " 8[" + std::to_string(width) + " 0 0 -" +
         std::to_string(height) + " 0 " + std::to_string(height) + "]@X false 3\ncolorimage\n");
    StringOut out;
    LineWrapStage lines(out, 80);
    Ascii85Encoder encoder(lines);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            row[3 * x] = static_cast<std::uint8_t>(x * 255 / width);
            row[3 * x + 1] = static_cast<std::uint8_t>(y * 255 / height);
            row[3 * x + 2] = static_cast<std::uint8_t>((x ^ y) & 0xff);
        }
        encoder.write(row);
        emit(out.text);
        out.text.clear();
    }
    encoder.finish();
    lines.finish();
    emit(out.text + "~>\nshowpage\n");
}

}  // namespace dotra::bench
