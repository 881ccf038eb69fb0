// The fourth stage of reading a page: every complete 6 x 6 window of letters decoded to a position, and
// the windows accepted whose positions their neighbours confirm. A misread dot gives some position, and
// a wrong answer is worse than none.
#pragma once

#include <cstdint>
#include <vector>

#include "pattern/read/LetterReader.h"

namespace dotra::read {

// What one window's letters decode to (sections < 0: nothing).
struct WindowCandidate {
    std::int32_t x = -1, y = -1;
    std::int16_t sections = -1;  // sx + 63 * sy
};

enum class WindowState : std::uint8_t {
    none,     // not a window of an area (incomplete at an edge, or no pattern)
    failing,  // inside an area, but it does not decode (or not consistently with its neighbours)
    decoded,
};

struct Window {
    WindowState state = WindowState::none;
    std::int32_t x = 0, y = 0;  // pattern position of the top-left dot
    std::uint8_t sx = 0, sy = 0;
};

// Candidates of the windows by top-left cell (cols x rows; those too near the right or bottom edge to
// hold a window decode to nothing). In bands of rows on up to `threads` threads, the same whatever the
// threads (as for every stage below).
std::vector<WindowCandidate> decode_windows(const GridLetters& letters, unsigned threads = 1);

// The stage: the accepted windows (state decoded), all others state none.
std::vector<Window> accept_windows(const std::vector<WindowCandidate>& candidates, int cols, int rows,
                                   unsigned threads = 1);

}  // namespace dotra::read
