// Decoding of the keyboard-layout payload of the template files.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dotra {

struct DecodedLabels {
    std::vector<std::optional<std::string>> labels;  // 4 * key_count slots, level-major
    bool overflow = false;                           // a further label would have started after the last slot
    bool malformed = false;  // the hex text ended in something that is not a pair of hex digits
};

// The payload is "0x" (any two characters) followed by pairs of hex digits, giving bytes. The bytes
// are NUL-terminated labels filled level by level: a label starts at the first byte and at every byte
// that follows a NUL; each NUL ends the current label and moves to the next slot. Slots that no label
// reached stay absent.
DecodedLabels decode_keyboard_labels(std::string_view payload, int key_count);

}  // namespace dotra
