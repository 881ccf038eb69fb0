/*
 * Collects samples in a row buffer and sends each full row through the converter to the next
 * stage. The position in the row and the bits of an unfinished sample outlast a call, so the input
 * may be cut anywhere. The image height plays no part: the data decides how many rows come out.
 */
#include "mixed/bitmapseparation/SampleRows.h"

#include <algorithm>

namespace dotra {

SampleRows::SampleRows(SampleLayout layout, int width, int bits, int components, InkRule rule,
                       ByteStage& next)
    : layout_(layout),
      width_(width),
      bits_(bits),
      components_(layout == SampleLayout::grey ? 3 : components),
      samples_per_row_(static_cast<std::size_t>(width) * (layout == SampleLayout::grey ? 1 : components)),
      converter_(rule, width, components_),
      next_(next),
      row_(static_cast<std::size_t>(width) * components_) {}

bool SampleRows::put_sample(unsigned value) {
    auto v = static_cast<std::uint8_t>(value * static_cast<unsigned>(sample_scale(bits_)));
    switch (layout_) {
        case SampleLayout::in_order: row_[sample_] = v; break;
        case SampleLayout::plane_rows: {
            // With width 4 and 3 components, sample 5 is pixel 1 of component 1 and goes to
            // row_[4].
            std::size_t pixel = sample_ % width_, component = sample_ / width_;
            row_[pixel * components_ + component] = v;
            break;
        }
        case SampleLayout::grey: row_[sample_ * 3] = row_[sample_ * 3 + 1] = row_[sample_ * 3 + 2] = v; break;
    }
    if (++sample_ < samples_per_row_) return false;
    next_.write(converter_.convert(row_));
    sample_ = 0;
    return true;
}

void SampleRows::write(std::span<const std::uint8_t> bytes) {
    if (bits_ == 8 && layout_ == SampleLayout::in_order) {
        // Whole runs of samples straight into the row.
        while (!bytes.empty()) {
            std::size_t n = std::min(bytes.size(), samples_per_row_ - sample_);
            std::copy_n(bytes.begin(), n, row_.begin() + static_cast<std::ptrdiff_t>(sample_));
            bytes = bytes.subspan(n);
            sample_ += n;
            if (sample_ == samples_per_row_) {
                next_.write(converter_.convert(row_));
                sample_ = 0;
            }
        }
        return;
    }
    if (bits_ == 8) {
        for (std::uint8_t b : bytes) put_sample(b);
        return;
    }
    for (std::uint8_t b : bytes) {
        for (int avail = 8; avail > 0;) {
            // Takes bits from the top of each byte. With 12-bit samples, AB CD gives the sample
            // ABC and keeps D as the start of the next one, unless ABC completed the row.
            int take = bits_ - acc_bits_;
            if (take > avail) take = avail;
            acc_ = (acc_ << take) | ((b >> (avail - take)) & ((1u << take) - 1));
            acc_bits_ += take;
            avail -= take;
            if (acc_bits_ < bits_) continue;
            unsigned value = acc_;
            acc_ = 0;
            acc_bits_ = 0;
            if (put_sample(value)) break;  // the rest of this byte fills the row up to a byte boundary
        }
    }
}

// An unfilled row was never passed on, so only the next stage has something left to write.
void SampleRows::finish() { next_.finish(); }

}  // namespace dotra
