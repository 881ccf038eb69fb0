/*
 * Turns hex text into NUL-terminated key labels, filling one slot after another, and sets a flag
 * when it has to stop early; labels decoded up to then are kept.
 */
#include "pattern/KeyboardLabels.h"

#include "util/HexDigit.h"

namespace dotra {

DecodedLabels decode_keyboard_labels(std::string_view payload, int key_count) {
    DecodedLabels result;
    const std::size_t slot_count = key_count > 0 ? 4 * static_cast<std::size_t>(key_count) : 0;
    result.labels.resize(slot_count);
    std::size_t slot = 0;
    bool label_starts = true;
    for (std::size_t i = 2; i < payload.size(); i += 2) {
        const int high = hex_value(payload[i]);
        // A single digit left at the end gets -1 and so counts as malformed.
        const int low = i + 1 < payload.size() ? hex_value(payload[i + 1]) : -1;
        if (high < 0 || low < 0) {
            result.malformed = true;
            break;
        }
        const char byte = static_cast<char>(high * 16 + low);
        if (label_starts) {
            // Tested only where a label starts, so the NUL that ends the last slot is no overflow.
            if (slot >= slot_count) {
                result.overflow = true;
                break;
            }
            result.labels[slot].emplace();
            label_starts = false;
        }
        if (byte == '\0') {
            ++slot;
            label_starts = true;
        } else {
            result.labels[slot]->push_back(byte);
        }
    }
    return result;
}

}  // namespace dotra
