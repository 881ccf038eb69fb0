/*
 * Searches a bbox report for its high-resolution line and turns the four numbers into a box.
 */
#include "commands/graphics/ImageBbox.h"

#include <cstdio>
#include <string>

namespace dotra {

std::optional<PictureBox> parse_bbox_report(std::string_view report) {
    static constexpr std::string_view kKey = "%%HiResBoundingBox:";
    for (std::size_t at = report.find(kKey); at != std::string_view::npos; at = report.find(kKey, at + 1)) {
        // A key counts only at the start of the report or of a line, not inside other text.
        if (at != 0 && report[at - 1] != '\n') continue;
        std::size_t end = report.find('\n', at);
        std::string line(
            report.substr(at + kKey.size(), end == std::string_view::npos ? end : end - at - kKey.size()));
        float v[4];
        // With fewer than four numbers the search goes on to the next key.
        if (std::sscanf(line.c_str(), "%f %f %f %f", &v[0], &v[1], &v[2], &v[3]) == 4)
            return PictureBox{v[0], v[1], v[2], v[3]};
    }
    return std::nullopt;
}

}  // namespace dotra
