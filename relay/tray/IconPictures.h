// The tray icon's pictures, drawn here: ARGB32 pixels in network byte order, as StatusNotifierItem's
// IconPixmap carries them.
#pragma once

#include <cstdint>
#include <vector>

namespace relay {

// Icon identifiers of the relay states.
inline constexpr int kIconReady = 104;      // listening, no pen
inline constexpr int kIconPenDocked = 109;  // a pen is connected
inline constexpr int kIconStopped = 110;    // the listener has stopped

struct IconPicture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> argb;  // width * height * 4 bytes: A, R, G, B
};

// The picture of an icon at a size (square); an unknown identifier gets the stopped picture.
IconPicture MakeIconPicture(int icon, int size);

// The sizes offered to tray hosts.
inline constexpr int kIconSizes[] = {16, 22, 32, 48};

}  // namespace relay
