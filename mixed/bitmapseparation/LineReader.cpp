/*
 * Serves lines and raw chunks from one buffer and one position, so a caller can switch between
 * them at any character.
 */
#include "mixed/bitmapseparation/LineReader.h"

#include <cstring>

namespace dotra {

// Refills only when everything is used up, which overwrites the text a chunk() view points to.
bool LineReader::fill() {
    if (pos_ < end_) return true;
    pos_ = 0;
    end_ = std::fread(buffer_, 1, sizeof buffer_, file_);
    return end_ > 0;
}

std::string_view LineReader::chunk() {
    if (!fill()) return {};
    return {buffer_ + pos_, end_ - pos_};
}

bool LineReader::read_line(std::string& line) {
    line.clear();
    while (line.size() < kMaxLine) {
        if (!fill()) break;
        // A line of 10000 characters plus its line feed comes as pieces of 8191 and 1810.
        std::size_t want = kMaxLine - line.size();
        std::size_t avail = end_ - pos_;
        if (avail > want) avail = want;
        const char* start = buffer_ + pos_;
        const void* nl = std::memchr(start, '\n', avail);
        std::size_t n = nl ? static_cast<const char*>(nl) - start + 1 : avail;
        line.append(start, n);
        pos_ += n;
        if (nl) break;
    }
    return !line.empty();
}

}  // namespace dotra
