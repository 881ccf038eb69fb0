// Rewrites the hexadecimal RRGGBB palette of an indexed image into CMYK entries by the ink rule.
#pragma once

#include <string_view>

#include "mixed/bitmapseparation/PixelRules.h"
#include "mixed/bitmapseparation/Stage.h"

namespace dotra {

class PaletteConverter {
  public:
    PaletteConverter(InkRule rule, int highest_index, ByteStage& out)
        : rule_(rule), highest_(highest_index), out_(out) {}

    // Converts one line of the palette and writes it, ending in "\n". Returns true when the line held the
    // closing ">" (the rest of that line is ignored); the palette is then complete.
    bool convert_line(std::string_view line);

    // After the closing ">": false when digits of an unfinished entry remain or the number of entries is
    // not the highest index plus one.
    bool complete() const { return digits_ == 0 && entries_ == highest_ + 1; }

  private:
    InkRule rule_;
    int highest_;
    ByteStage& out_;
    unsigned value_ = 0;
    int digits_ = 0;
    int entries_ = 0;
};

}  // namespace dotra
