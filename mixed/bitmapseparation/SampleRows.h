// Cuts decoded image bytes into samples, scales them to 8 bits and assembles rows of pixels; every
// complete row goes to the row converter and on to the next stage.
#pragma once

#include <cstdint>
#include <vector>

#include "mixed/bitmapseparation/ImageHeader.h"
#include "mixed/bitmapseparation/PixelRules.h"
#include "mixed/bitmapseparation/Stage.h"

namespace dotra {

// Multiplier that takes a sample of `bits` bits to 8 bits (1, 2, 4 bits); others keep their low byte.
constexpr int sample_scale(int bits) { return bits == 1 ? 255 : bits == 2 ? 85 : bits == 4 ? 17 : 1; }

class SampleRows : public ByteStage {
  public:
    // width > 0, 1 <= bits <= 16, components 3 or 4 (grey: 1 sample per pixel, expanded to 3).
    // Every row of samples begins on a byte boundary, as PostScript image data does: the filler bits at
    // a row's end are dropped.
    SampleRows(SampleLayout layout, int width, int bits, int components, InkRule rule, ByteStage& next);

    void write(std::span<const std::uint8_t> bytes) override;
    void finish() override;  // a partial last row is dropped

  private:
    bool put_sample(unsigned value);  // true when it completed a row

    SampleLayout layout_;
    int width_, bits_, components_;  // components of the row buffer (3 for grey)
    std::size_t samples_per_row_;
    RowConverter converter_;
    ByteStage& next_;
    std::vector<std::uint8_t> row_;
    std::size_t sample_ = 0;  // index of the next sample within the row
    unsigned acc_ = 0;        // bits of the sample being assembled
    int acc_bits_ = 0;
};

}  // namespace dotra
