#include "pattern/read/WindowAcceptance.h"

#include <algorithm>
#include <deque>

#include "pattern/code/PatternSequences.h"
#include "pattern/read/PositionDecoder.h"

namespace dotra::read {

namespace {

const WindowDecoder& window_decoder() {
    static const WindowDecoder decoder;
    return decoder;
}

// Accepted: a neighbour (which shares most dots) and windows at least six steps away in other rows and
// other columns (which share none of its dots) decode to the positions that fit. A misread dot, or a
// row or column misread the same way, still gives nearby windows positions that may agree with each
// other, but never with windows that do not contain the misread dots.
std::vector<Window> accept_confirmed(const std::vector<WindowCandidate>& decoded, int cols, int rows) {
    std::vector<Window> windows(static_cast<std::size_t>(cols) * rows);
    auto agrees = [&](const WindowCandidate& d, int c, int r, int dc, int dr) {
        const int c2 = c + dc, r2 = r + dr;
        if (c2 < 0 || r2 < 0 || c2 + 6 > cols || r2 + 6 > rows) return false;
        const WindowCandidate& e = decoded[static_cast<std::size_t>(r2) * cols + c2];
        return e.sections == d.sections && e.x == d.x + dc && e.y == d.y + dr;
    };
    for (int r = 0; r + 6 <= rows; ++r)
        for (int c = 0; c + 6 <= cols; ++c) {
            const WindowCandidate& d = decoded[static_cast<std::size_t>(r) * cols + c];
            if (d.sections < 0) continue;
            bool near = false, far = false;
            for (int dr = -1; dr <= 1 && !near; ++dr)
                for (int dc = -1; dc <= 1 && !near; ++dc) near = (dr || dc) && agrees(d, c, r, dc, dr);
            // Columns confirmed by a window in other columns, rows by one in other rows.
            bool other_columns = false, other_rows = false;
            for (int step : {6, 7, 9, 12, 16}) {
                if (far || !near) break;
                for (int sr : {-step, step})
                    for (int sc : {-step, step}) far = far || agrees(d, c, r, sc, sr);
                other_columns = other_columns || agrees(d, c, r, step, 0) || agrees(d, c, r, -step, 0);
                other_rows = other_rows || agrees(d, c, r, 0, step) || agrees(d, c, r, 0, -step);
                far = far || (other_columns && other_rows);
            }
            const int agree = near && far ? 2 : 0;
            if (agree >= 2) {
                Window& w = windows[static_cast<std::size_t>(r) * cols + c];
                w.state = WindowState::decoded;
                w.x = d.x;
                w.y = d.y;
                w.sx = static_cast<std::uint8_t>(d.sections % 63);
                w.sy = static_cast<std::uint8_t>(d.sections / 63);
            }
        }
    return windows;
}

// A dot lost in printing (no dot, no ink over its grid point) takes the letter its column and its row
// give: six read dots next to it along a column fix where the column's main sequence runs, and so the
// bit it carries at the lost dot; likewise along its row. Both sides of it, where read, must agree. A
// window with such a dot still needs its confirmations: a wrong guess gives a position no other window
// confirms.
void fill_lost_dots(const GridLetters& letters, const WindowDecoder& decoder,
                    std::vector<std::int8_t>& codes) {
    using pattern_tables::kMain;
    const int cols = letters.cols, rows = letters.rows;
    const std::vector<std::int8_t> read = codes;
    auto code_at = [&](int c, int r) { return read[static_cast<std::size_t>(r) * cols + c]; };
    // The bit of the run of 6 cells from (c, r) in direction (dc, dr), one cell before it (back) or
    // after it; -1 when a cell is unread or off the grid.
    auto predicted = [&](int c, int r, int dc, int dr, int bit, bool back) {
        const int c_end = c + 5 * dc, r_end = r + 5 * dr;
        if (std::min(c, c_end) < 0 || std::min(r, r_end) < 0 || std::max(c, c_end) >= cols ||
            std::max(r, r_end) >= rows)
            return -1;
        unsigned run = 0;
        for (int n = 0; n < 6; ++n) {
            const int code = code_at(c + n * dc, r + n * dr);
            if (code < 0) return -1;
            run |= static_cast<unsigned>((code >> bit) & 1) << n;
        }
        const int start = decoder.main_run_start(run);
        return start < 0 ? -1 : kMain[static_cast<std::size_t>((start + (back ? 62 : 6)) % 63)];
    };
    auto agreed = [](int a, int b) { return a < 0 ? b : b < 0 || a == b ? a : -1; };
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            const std::size_t k = static_cast<std::size_t>(r) * cols + c;
            if (letters.cells[k] != ' ') continue;
            // Column bits run down a column, row bits along a row.
            const int x = agreed(predicted(c, r - 6, 0, 1, 0, false), predicted(c, r + 1, 0, 1, 0, true));
            if (x < 0) continue;
            const int y = agreed(predicted(c - 6, r, 1, 0, 1, false), predicted(c + 1, r, 1, 0, 1, true));
            if (y >= 0) codes[k] = static_cast<std::int8_t>(x | y << 1);
        }
}

}  // namespace

std::vector<WindowCandidate> decode_windows(const GridLetters& letters) {
    const int cols = letters.cols, rows = letters.rows;
    const std::size_t cell_count = letters.cells.size();
    const WindowDecoder& decoder = window_decoder();
    std::vector<std::int8_t> codes(cell_count), down(cell_count, -1), along(cell_count, -1);
    for (std::size_t k = 0; k < cell_count; ++k)
        codes[k] = static_cast<std::int8_t>(letter_code(letters.cells[k]));
    fill_lost_dots(letters, decoder, codes);
    for (int r = 0; r + 6 <= rows; ++r)
        for (int c = 0; c < cols; ++c) {
            unsigned run = 0;
            bool ok = true;
            for (int n = 0; n < 6 && ok; ++n) {
                const int code = codes[static_cast<std::size_t>(r + n) * cols + c];
                ok = code >= 0;
                run |= static_cast<unsigned>(code & 1) << n;
            }
            if (ok)
                down[static_cast<std::size_t>(r) * cols + c] =
                    static_cast<std::int8_t>(decoder.main_run_start(run));
        }
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c + 6 <= cols; ++c) {
            unsigned run = 0;
            bool ok = true;
            for (int n = 0; n < 6 && ok; ++n) {
                const int code = codes[static_cast<std::size_t>(r) * cols + c + n];
                ok = code >= 0;
                run |= static_cast<unsigned>((code >> 1) & 1) << n;
            }
            if (ok)
                along[static_cast<std::size_t>(r) * cols + c] =
                    static_cast<std::int8_t>(decoder.main_run_start(run));
        }

    std::vector<WindowCandidate> decoded(cell_count);
    for (int r = 0; r + 6 <= rows; ++r)
        for (int c = 0; c + 6 <= cols; ++c) {
            int columns[6], rows6[6];
            bool ok = true;
            for (int k = 0; k < 6 && ok; ++k) {
                columns[k] = down[static_cast<std::size_t>(r) * cols + c + k];
                rows6[k] = along[static_cast<std::size_t>(r + k) * cols + c];
                ok = columns[k] >= 0 && rows6[k] >= 0;
            }
            if (!ok) continue;
            const auto p = decoder.decode(columns, rows6);
            if (!p) continue;
            decoded[static_cast<std::size_t>(r) * cols + c] = {static_cast<std::int32_t>(p->x),
                                                               static_cast<std::int32_t>(p->y),
                                                               static_cast<std::int16_t>(p->sx + 63 * p->sy)};
        }
    return decoded;
}

std::vector<Window> accept_windows(const std::vector<WindowCandidate>& decoded, int cols, int rows) {
    std::vector<Window> windows = accept_confirmed(decoded, cols, rows);
    auto accepted = [&](std::size_t k) { return windows[k].state == WindowState::decoded; };

    // A window that decodes to the position that fits an accepted neighbour is right by that alone:
    // acceptance spreads, into strips too narrow to hold windows that share no dots.
    {
        std::deque<std::size_t> queue;
        for (std::size_t k = 0; k < windows.size(); ++k)
            if (accepted(k)) queue.push_back(k);
        while (!queue.empty()) {
            const std::size_t k = queue.front();
            queue.pop_front();
            const int c = static_cast<int>(k % cols), r = static_cast<int>(k / cols);
            const Window& w = windows[k];
            for (int dr = -1; dr <= 1; ++dr)
                for (int dc = -1; dc <= 1; ++dc) {
                    const int c2 = c + dc, r2 = r + dr;
                    if ((dr == 0 && dc == 0) || c2 < 0 || r2 < 0 || c2 + 6 > cols || r2 + 6 > rows) continue;
                    const std::size_t m = static_cast<std::size_t>(r2) * cols + c2;
                    const WindowCandidate& e = decoded[m];
                    if (accepted(m) || e.sections != w.sx + 63 * w.sy || e.x != w.x + dc || e.y != w.y + dr)
                        continue;
                    Window& n = windows[m];
                    n.state = WindowState::decoded;
                    n.x = e.x;
                    n.y = e.y;
                    n.sx = w.sx;
                    n.sy = w.sy;
                    queue.push_back(m);
                }
        }
    }
    return windows;
}

}  // namespace dotra::read
