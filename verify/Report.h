// What the verifier says about a page: its areas in the terms a user knows (page address and
// millimetres on that page, pidget and group names from the template dictionary, or the raw pattern
// position), where they lie on the sheet, and how many of their windows decode.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "pattern/read/PageReader.h"

namespace dotra {
class TemplateDictionary;
}

namespace dotra::verify {

struct MmBox {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // millimetres from the top-left corner, x right, y down
};

struct FailingRegion {
    MmBox sheet;
    std::optional<MmBox> page;  // on the printed page, when the area has a page address
};

struct AreaReport {
    bool decodes = true;
    // A dotcode strip: its reading (status, message) and whether it reads.
    bool strip = false, strip_reads = false;
    std::string strip_status, strip_encoding, strip_data;  // data in hex
    bool strip_vertical = false;
    int strip_msgtype = 0;
    std::string address;  // page address "s.h.b.p", empty for raw pattern
    std::string pidget, group;
    std::string setting;  // a setting, colour or line pidget: "colour pidget #fe8000 (size 0)"
    int sx = 0, sy = 0;
    long long x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // pattern coordinates of its dots
    std::optional<MmBox> page;                 // on the printed page
    MmBox sheet;                               // in the picture
    std::size_t windows = 0, decoded = 0;
    std::vector<FailingRegion> failing;
    std::size_t failing_count = 0;
};

// Below this resolution a grid step is less than 3 pixels: the displacement of a dot cannot be seen.
constexpr double kMinimumDpi = 254;

// Grid steps outside this range (micrometres) do not print as the pattern should.
constexpr double kGridStepLow = 294, kGridStepHigh = 306;

struct PageReport {
    int number = 1;
    int width = 0, height = 0;
    double dpi = 600;
    bool dpi_assumed = false;  // the file gave no resolution and none was asked for
    std::size_t dots = 0;
    double grid_step_um = 0, rotation = 0;
    std::size_t windows = 0, decoded = 0;  // position windows (strips are counted apart)
    std::size_t strips = 0, strips_failing = 0;
    std::vector<AreaReport> areas;

    bool has_pattern() const { return windows > 0 || strips > 0; }
    double rate() const { return windows ? 100.0 * decoded / windows : 100; }
    bool passes(double min_rate) const { return has_pattern() && rate() >= min_rate && strips_failing == 0; }
    bool grid_step_in_range() const { return grid_step_um > kGridStepLow && grid_step_um < kGridStepHigh; }
};

// templates may be null: positions are then given raw.
PageReport describe_page(const read::PageReading& reading, int number, const TemplateDictionary* templates,
                         bool dpi_assumed);

// The readable summary of one page.
void write_summary(std::ostream& out, const std::string& file, const PageReport& page,
                   std::optional<int> page_count, double min_rate);

// One page as a JSON object.
std::string page_json(const PageReport& page, double min_rate);

std::string json_string(const std::string& text);

}  // namespace dotra::verify
