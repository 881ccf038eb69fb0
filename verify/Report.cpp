/*
 * Turns the reading of a page into a PageReport and writes that report as text or as JSON.
 * describe_page does the interpretation: it converts each area to sheet millimetres and, where the
 * area decodes, looks for a setting first, then for a page, then for a pidget or group on that
 * page. write_summary and page_json only read the finished report, so both rest on the same
 * figures and the same area order. The caller's min_rate affects the verdict they write, not the
 * report itself.
 */
#include "verify/Report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "pattern/PageAddress.h"
#include "pattern/TemplateDictionary.h"
#include "pattern/code/DotcodeMessage.h"

namespace dotra::verify {

namespace {

constexpr double kStepMm = 0.3;    // one grid step on the printed page
constexpr int kPidgetMargin = 24;  // a pidget's pattern reaches this many steps beyond its rectangle

// Pushes the four corners of the cell box through pixel_of and takes the upright rectangle around
// them, so on a rotated page the result is larger than the pattern itself. The divisor is the
// picture's resolution, which must not be zero: at 600 dpi, pixel 1200 lies at 50.8 mm.
MmBox sheet_box(const read::PageReading& r, const read::CellBox& cells) {
    // Starts inside out, so that the first corner sets all four sides.
    MmBox box{1e300, 1e300, -1e300, -1e300};
    for (int corner = 0; corner < 4; ++corner) {
        // Bit 0 of the corner number picks left or right and bit 1 picks top or bottom. The half
        // step moves the edge from the centre of the outermost cell to its border.
        const double c = corner % 2 ? cells.c1 + 0.5 : cells.c0 - 0.5;
        const double rr = corner / 2 ? cells.r1 + 0.5 : cells.r0 - 0.5;
        const auto [x, y] = r.pixel_of(c, rr);
        box.x0 = std::min(box.x0, x);
        box.x1 = std::max(box.x1, x);
        box.y0 = std::min(box.y0, y);
        box.y1 = std::max(box.y1, y);
    }
    const double mm = 25.4 / r.dpi;
    // Clipped to the picture, because the half step or the rotation can push a corner past its
    // edge.
    box.x0 = std::max(0.0, box.x0 * mm);
    box.y0 = std::max(0.0, box.y0 * mm);
    box.x1 = std::min(r.image_width * mm, box.x1 * mm);
    box.y1 = std::min(r.image_height * mm, box.y1 * mm);
    return box;
}

// The origin is the page's top-left corner in pattern steps. The template pointer is borrowed from
// the dictionary and is not freed here.
struct PagePlace {
    std::string address;
    long long origin_x = 0, origin_y = 0;
    const PageTemplate* page_template = nullptr;
};

// The page that holds a pattern point, through the template of its segment.
std::optional<PagePlace> page_of(const TemplateDictionary* templates, long long x, long long y) {
    // The range is tested before the casts below, since a larger value would not survive the
    // narrowing to int.
    if (!templates || x < 0 || y < 0 || x > 0x7fffffff || y > 0x7fffffff) return std::nullopt;
    const int xi = static_cast<int>(x), yi = static_cast<int>(y);
    if (!is_inside_segment_grid(xi, yi)) return std::nullopt;
    const PageTemplate* t = templates->find_segment_template(segment_of(xi, yi));
    if (!t || !is_usable(t->geometry())) return std::nullopt;
    // The way goes from the point to an address and back to that address's place, because the
    // place gives the page's corner, from which positions on the page are measured.
    const auto address = address_of_point(xi, yi, t->geometry());
    if (!address) return std::nullopt;
    const AddressPlacement placed = place_address(*address, t->geometry());
    if (!placed.ok()) return std::nullopt;
    return PagePlace{format_page_address(*address), placed.x, placed.y, t};
}

// True when most of the box x0..x1, y0..y1 lies in the rectangle grown by margin on every side: the
// pattern of a pidget or group, which may have grown into the bleed at the edge of a trimmed page.
bool inside(long long x0, long long y0, long long x1, long long y1, long long left, long long top,
            long long width, long long height, long long margin) {
    // x1 and y1 name the last step inside the box, so one is added to get the true width. A result
    // of zero or less means that the two rectangles do not overlap.
    const long long ix = std::min(x1 + 1, left + width + margin) - std::max(x0, left - margin);
    const long long iy = std::min(y1 + 1, top + height + margin) - std::max(y0, top - margin);
    if (ix <= 0 || iy <= 0) return false;
    // At least two thirds of the box must overlap, written without a division: a box of 30 x 30
    // steps has 900 points and needs 600, as 600 * 3 = 900 * 2. The casts make the products
    // floating point, so large boxes cannot overflow.
    return static_cast<double>(ix) * iy * 3 >= static_cast<double>(x1 - x0 + 1) * (y1 - y0 + 1) * 2;
}

// The setting pidgets (setting, colour and line pidgets) encode a number v and a shelf f as a place in
// segment 0: a square of 62, 75 or 85 steps (sizes 0, 1, 2) at x = ((v / 2048) % 1024) * 8192 +
// (v % 32) * 254 + 32 + dx, y = f * 8192 + ((v / 32) % 64) * 127 + 32 + dy. The squares of the three
// sizes lie side by side in each 254 x 127 cell, so a place within one names its setting.
struct SettingPlace {
    long long value = 0, shelf = 0;
    int size = 0;
};
// Tries each size in turn: it finds the cell from the area's centre, then checks that the area
// fits the square of that size. For example, x 1302-1363 and y 8384-8445 have the centre 1332,
// 8414. Less the offsets of size 0 that is 1300, 8349, so column 5, row 1 and shelf 1, which gives
// value 1 * 32 + 5 = 37.
std::optional<SettingPlace> setting_of(long long x0, long long y0, long long x1, long long y1) {
    struct Size {
        int area, dx, dy;
    };
    constexpr Size kSizes[] = {{62, 0, 33}, {75, 62, 27}, {85, 137, 22}};
    constexpr long long kSegment = 1LL << kSegmentBits;
    // Only squares wholly within segment 0 can be settings.
    if (x0 < 0 || y0 < 0 || x1 >= kSegment || y1 >= kSegment) return std::nullopt;
    for (int size = 0; size < 3; ++size) {
        const Size& z = kSizes[size];
        // The square's corner, from the area's centre (the area may miss a step at either edge).
        const long long cx = (x0 + x1) / 2 - 32 - z.dx, cy = (y0 + y1) / 2 - 32 - z.dy;
        // Division rounds towards zero, so a slightly negative distance would otherwise pass for
        // cell 0.
        if (cx < 0 || cy < 0) continue;
        const long long high = cx / 8192, column = cx % 8192 / 254, row = cy % 8192 / 127;
        // 32 columns of 254 and 64 rows of 127 each fill 8128 of the 8192 steps. The remaining 64
        // steps belong to no cell.
        if (column >= 32 || row >= 64) continue;
        const long long left = high * 8192 + column * 254 + 32 + z.dx;
        const long long top = cy / 8192 * 8192 + row * 127 + 32 + z.dy;
        // Allows one step of overhang on each side. This test also tells the sizes apart, since a
        // centre can fall in a valid cell for a size whose square does not contain the area.
        if (x0 < left - 1 || y0 < top - 1 || x1 > left + z.area || y1 > top + z.area) continue;
        return SettingPlace{high * 2048 + row * 32 + column, cy / 8192, size};
    }
    return std::nullopt;
}

std::string setting_text(const SettingPlace& s) {
    char text[96];
    // Each channel holds 7 bits and is doubled for display, so its lowest bit is zero and full
    // intensity shows as fe. Value 2088960 splits into 127, 64 and 0 and prints as #fe8000.
    if (s.shelf == 1)  // a colour: the seven upper bits of each channel
        std::snprintf(text, sizeof text, "colour pidget #%02llx%02llx%02llx", (s.value >> 14 & 127) << 1,
                      (s.value >> 7 & 127) << 1, (s.value & 127) << 1);
    else if (s.shelf == 2)
        std::snprintf(text, sizeof text, "line pidget width %lld", s.value);
    else
        std::snprintf(text, sizeof text, "setting pidget %lld on shelf %lld", s.value, s.shelf);
    return std::string(text) + " (size " + std::to_string(s.size) + ")";
}

std::string mm_range(double a, double b) {
    char text[64];
    std::snprintf(text, sizeof text, "%.1f-%.1f", a, b);
    return text;
}

std::string box_text(const MmBox& b) { return mm_range(b.x0, b.x1) + " x " + mm_range(b.y0, b.y1) + " mm"; }

std::string percent(double rate) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f %%", std::floor(rate * 100) / 100);
    return text;
}

// The decimal sign follows the C locale. The JSON output depends on it being a point.
std::string number(double v, int decimals) {
    char text[48];
    std::snprintf(text, sizeof text, "%.*f", decimals, v);
    return text;
}

std::string box_json(const MmBox& b) {
    return "{\"x0\": " + number(b.x0, 2) + ", \"y0\": " + number(b.y0, 2) + ", \"x1\": " + number(b.x1, 2) +
           ", \"y1\": " + number(b.y1, 2) + "}";
}

}  // namespace

// Strips and position areas are counted in separate totals, and the pieces of a strip in neither.
// Without a template dictionary the areas can still be recognised as settings, but get no page,
// pidget or group.
PageReport describe_page(const read::PageReading& reading, int number, const TemplateDictionary* templates,
                         bool dpi_assumed) {
    PageReport page;
    page.number = number;
    page.width = reading.image_width;
    page.height = reading.image_height;
    page.dpi = reading.dpi;
    page.dpi_assumed = dpi_assumed;
    page.dots = reading.dots;
    page.grid_step_um = reading.grid_step_um();
    page.rotation = reading.rotation;
    for (const read::Area& area : reading.areas) {
        if (area.part_of >= 0) continue;  // a piece of a strip, reported with it
        AreaReport a;
        a.decodes = area.decodes;
        if (area.is_strip()) {
            a.strip = true;
            a.strip_reads = area.strip.ok();
            a.strip_status = dotcode_read_status_name(area.strip.status);
            a.strip_encoding = dotcode_encoding_name(area.strip.encoding);
            a.strip_vertical = area.strip.vertical;
            a.strip_msgtype = area.strip.msgtype;
            for (std::uint8_t byte : area.strip.data) {
                char hex[3];
                // Two digits and the terminator. write_summary halves the length of strip_data to
                // get the number of bytes, so each byte must give exactly two digits.
                std::snprintf(hex, sizeof hex, "%02x", byte);
                a.strip_data += hex;
            }
            a.sheet = sheet_box(reading, area.cells);
            // The strip's own window count stays 0, so the sort at the end places strips after the
            // areas that have windows.
            ++page.strips;
            page.strips_failing += !a.strip_reads;
            page.areas.push_back(std::move(a));
            continue;
        }
        a.windows = area.decoded + area.failing;
        a.decoded = area.decoded;
        a.sheet = sheet_box(reading, area.cells);
        // This count can exceed the number of regions listed, and the writers report it
        // separately.
        a.failing_count = area.failing_region_count;
        std::optional<PagePlace> place;
        if (area.decodes) {
            a.sx = area.sx;
            a.sy = area.sy;
            // tx and ty shift cells of this page's grid to pattern coordinates. They are used only
            // for an area that decodes.
            a.x0 = area.cells.c0 + area.tx;
            a.x1 = area.cells.c1 + area.tx;
            a.y0 = area.cells.r0 + area.ty;
            a.y1 = area.cells.r1 + area.ty;
            // Page-addressed pattern is always section pair (0, 0).
            // A setting's square in segment 0 is no page of the segment's template.
            if (a.sx == 0 && a.sy == 0)
                if (const auto s = setting_of(a.x0, a.y0, a.x1, a.y1)) a.setting = setting_text(*s);
            if (a.sx == 0 && a.sy == 0 && a.setting.empty())
                place = page_of(templates, (a.x0 + a.x1) / 2, (a.y0 + a.y1) / 2);
        }
        // Needs place to be set, as both callers check. The added 1 includes the full width of the
        // last step: with the origin at 1000, steps 1000-1099 become 0 to 30 mm.
        auto page_box = [&](long long x0, long long y0, long long x1, long long y1) {
            return MmBox{(x0 - place->origin_x) * kStepMm, (y0 - place->origin_y) * kStepMm,
                         (x1 + 1 - place->origin_x) * kStepMm, (y1 + 1 - place->origin_y) * kStepMm};
        };
        if (place) {
            a.address = place->address;
            a.page = page_box(a.x0, a.y0, a.x1, a.y1);
            // Relative to the page's corner, the unit and origin in which the template's
            // rectangles are compared.
            const long long lx0 = a.x0 - place->origin_x, ly0 = a.y0 - place->origin_y;
            const long long lx1 = a.x1 - place->origin_x, ly1 = a.y1 - place->origin_y;
            // The first pidget that matches wins and also names its group. A match on a group's
            // rectangle alone is provisional, since a pidget found in a later group still replaces
            // the group name.
            for (const PidgetGroup& g : place->page_template->groups) {
                for (const Pidget& p : g.pidgets)
                    if (a.pidget.empty() &&
                        inside(lx0, ly0, lx1, ly1, p.left, p.top, p.width, p.height, kPidgetMargin + 1)) {
                        a.pidget = p.name;
                        a.group = g.name;
                    }
                // Reached with an empty name only if no pidget so far has matched, so this covers
                // pattern that lies in the group but in none of its pidgets.
                if (a.group.empty() && inside(lx0, ly0, lx1, ly1, g.left, g.top, g.width, g.height, 1))
                    a.group = g.name;
            }
        }
        for (const read::CellBox& box : area.failing_regions) {
            FailingRegion f;
            f.sheet = sheet_box(reading, box);
            // The regions are in grid cells like the area, so they need the same shift. place is
            // set only for decoded areas, where the shift is valid.
            if (place)
                f.page = page_box(box.c0 + area.tx, box.r0 + area.ty, box.c1 + area.tx, box.r1 + area.ty);
            a.failing.push_back(f);
        }
        page.windows += a.windows;
        page.decoded += a.decoded;
        page.areas.push_back(std::move(a));
    }
    // Largest areas first; failing regions of the same size keep the reader's order.
    std::stable_sort(page.areas.begin(), page.areas.end(),
                     [](const AreaReport& x, const AreaReport& y) { return x.windows > y.windows; });
    return page;
}

// Writes a heading, then returns early if the resolution is too low or no pattern was found.
// Otherwise the areas follow and a result line closes the page.
void write_summary(std::ostream& out, const std::string& file, const PageReport& page,
                   std::optional<int> page_count, double min_rate) {
    out << file << ", page " << page.number;
    if (page_count) out << " of " << *page_count;
    out << ": " << page.width << " x " << page.height << " pixels at " << number(page.dpi, 0) << " dpi"
        << (page.dpi_assumed ? " (assumed: the file gives no resolution; use --dpi)" : "") << "\n";
    if (page.dpi < kMinimumDpi) {
        out << "  no pattern can be read at " << number(page.dpi, 0) << " dpi: the dots need "
            << number(kMinimumDpi, 0) << " dpi or more\n";
        return;
    }
    if (page.dots == 0 || page.areas.empty()) {
        // Dots without any area are mentioned, to tell a page with specks or unreadable pattern
        // from an empty one.
        out << "  no pattern found"
            << (page.dots ? " (" + std::to_string(page.dots) + " dots, but no grid of code)" : "") << "\n";
        return;
    }
    out << "  " << page.dots << " dots, grid step " << number(page.grid_step_um, 1) << " µm, rotation "
        << number(page.rotation, 2) << "°\n";
    if (!page.grid_step_in_range())
        out << "  warning: the grid step is outside " << number(kGridStepLow, 0) << "-"
            << number(kGridStepHigh, 0) << " µm: the page was printed or scanned at the wrong scale\n";
    // The areas arrive sorted by windows, so those beyond the limit are the smallest and are only
    // counted.
    constexpr std::size_t kShownAreas = 30;
    std::size_t shown = 0, small = 0;
    for (const AreaReport& a : page.areas) {
        if (shown == kShownAreas) {
            ++small;
            continue;
        }
        ++shown;
        out << "  ";
        if (a.strip) {
            out << "dotcode strip (" << (a.strip_vertical ? "vertical" : "horizontal") << ", "
                << a.strip_encoding << ") on the sheet at " << box_text(a.sheet) << ": ";
            if (a.strip_reads)
                out << "message type " << a.strip_msgtype << ", " << a.strip_data.size() / 2 << " bytes 0x"
                    << a.strip_data << "\n";
            else
                out << "does not read (" << a.strip_status << ")\n";
            continue;
        }
        if (!a.decodes) {
            out << "undecoded area on the sheet at " << box_text(a.sheet) << ": " << a.windows
                << " windows, none decodes (a dotcode strip, or pattern too damaged to read)\n";
            continue;
        }
        // From the most specific name to the least. page_json chooses its kind in the same order,
        // so the two must be changed together.
        if (!a.setting.empty())
            out << a.setting;
        else if (!a.pidget.empty())
            out << "pidget \"" << a.pidget << "\" of group \"" << a.group << "\" on page " << a.address;
        else if (!a.group.empty())
            out << "pidget group \"" << a.group << "\" on page " << a.address;
        else if (!a.address.empty())
            out << "page " << a.address;
        else
            out << "pattern x " << a.x0 << "-" << a.x1 << ", y " << a.y0 << "-" << a.y1 << ", sections ("
                << a.sx << ", " << a.sy << ")";
        if (a.page) out << " at " << box_text(*a.page);
        out << "\n    on the sheet at " << box_text(a.sheet) << ": ";
        // An area with zero windows ends up here too, which keeps the division below from a zero
        // divisor.
        if (a.decoded == a.windows)
            out << "all " << a.windows << " windows decode\n";
        else
            out << a.decoded << " of " << a.windows << " windows decode ("
                << percent(100.0 * a.decoded / a.windows) << ")\n";
        for (const FailingRegion& f : a.failing) {
            out << "    fails on the sheet at " << box_text(f.sheet);
            if (f.page) out << " (" << box_text(*f.page) << " on the page)";
            out << "\n";
        }
        // Only the regions beyond those listed above are counted here.
        if (a.failing_count > a.failing.size())
            out << "    and " << a.failing_count - a.failing.size() << " smaller failing places\n";
    }
    if (small) out << "  and " << small << " smaller areas (see --json)\n";
    out << "  result: ";
    // A page with strips alone gets no percentage, because rate() would give 100 without a single
    // window. The comparison uses the exact rate, while the printed one is cut to two decimals.
    if (page.windows) {
        out << percent(page.rate()) << " of " << page.windows << " windows decode"
            << (page.rate() >= min_rate ? "" : " (below " + number(min_rate, 2) + " %)");
        if (page.strips) out << "; ";
    }
    if (page.strips)
        out << page.strips - page.strips_failing << " of " << page.strips << " dotcode strips read";
    out << "\n";
}

std::string json_string(const std::string& text) {
    std::string out = "\"";
    // Must be unsigned: as a signed char, a byte of a UTF-8 sequence would be negative and be
    // taken for a control character.
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char e[8];
            std::snprintf(e, sizeof e, "\\u%04x", c);
            out += e;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// Puts the object together by hand, so every string value from the report must go through
// json_string. The passes field needs some pattern, a rate of at least min_rate and no failing
// strip.
std::string page_json(const PageReport& page, double min_rate) {
    std::ostringstream o;
    o << "{\"page\": " << page.number << ", \"width\": " << page.width << ", \"height\": " << page.height
      << ", \"dpi\": " << number(page.dpi, 2)
      << ", \"dpi_assumed\": " << (page.dpi_assumed ? "true" : "false") << ", \"dots\": " << page.dots
      << ", \"grid_step_um\": " << number(page.grid_step_um, 2)
      << ", \"grid_step_in_range\": " << (page.grid_step_in_range() ? "true" : "false")
      << ", \"rotation_deg\": " << number(page.rotation, 3) << ", \"windows\": " << page.windows
      << ", \"decoded\": " << page.decoded;
    // A rate only where there are windows to decode: a page without pattern has none.
    if (page.windows > 0) o << ", \"rate\": " << number(page.rate(), 4);
    o << ", \"strips\": " << page.strips << ", \"strips_failing\": " << page.strips_failing
      << ", \"pattern_found\": " << (page.has_pattern() ? "true" : "false")
      << ", \"passes\": " << (page.passes(min_rate) ? "true" : "false") << ", \"areas\": [";
    for (std::size_t k = 0; k < page.areas.size(); ++k) {
        const AreaReport& a = page.areas[k];
        // A strip that reads counts as decoding even if the area's own flag is false.
        o << (k ? ", " : "") << "{\"decodes\": " << (a.decodes || a.strip_reads ? "true" : "false");
        // Strips close their object here and carry no window or failing region fields.
        if (a.strip) {
            o << ", \"kind\": \"dotcode\", \"status\": " << json_string(a.strip_status)
              << ", \"vertical\": " << (a.strip_vertical ? "true" : "false")
              << ", \"encoding\": " << json_string(a.strip_encoding) << ", \"msgtype\": " << a.strip_msgtype
              << ", \"data\": " << json_string(a.strip_data) << ", \"sheet_mm\": " << box_json(a.sheet)
              << "}";
            continue;
        }
        if (a.decodes) {
            o << ", \"kind\": "
              << json_string(!a.setting.empty()   ? "setting pidget"
                             : !a.pidget.empty()  ? "pidget"
                             : !a.group.empty()   ? "pidget group"
                             : !a.address.empty() ? "page"
                                                  : "pattern");
            // Names that do not apply are left out rather than written empty. A pidget has its
            // page address and group beside its own name, while kind gives only the most specific
            // of them.
            if (!a.address.empty()) o << ", \"page_address\": " << json_string(a.address);
            if (!a.setting.empty()) o << ", \"setting\": " << json_string(a.setting);
            if (!a.pidget.empty()) o << ", \"pidget\": " << json_string(a.pidget);
            if (!a.group.empty()) o << ", \"group\": " << json_string(a.group);
            o << ", \"sections\": [" << a.sx << ", " << a.sy << "], \"pattern\": {\"x0\": " << a.x0
              << ", \"y0\": " << a.y0 << ", \"x1\": " << a.x1 << ", \"y1\": " << a.y1 << "}";
            if (a.page) o << ", \"page_mm\": " << box_json(*a.page);
        } else {
            o << ", \"kind\": \"undecoded\"";
        }
        o << ", \"sheet_mm\": " << box_json(a.sheet) << ", \"windows\": " << a.windows
          << ", \"decoded\": " << a.decoded << ", \"failing_regions\": [";
        // The list can be shorter than failing_region_count, so a reader of the JSON should take
        // the total from that field.
        for (std::size_t f = 0; f < a.failing.size(); ++f) {
            o << (f ? ", " : "") << "{\"sheet_mm\": " << box_json(a.failing[f].sheet);
            if (a.failing[f].page) o << ", \"page_mm\": " << box_json(*a.failing[f].page);
            o << "}";
        }
        o << "], \"failing_region_count\": " << a.failing_count << "}";
    }
    o << "]}";
    return o.str();
}

}  // namespace dotra::verify
