/*
 * Builds the engine's input for the pattern layer and runs the engine on it. pattern_areas() turns
 * millimetre rectangles or the template's window into clipped dot areas, and read_overlay() takes
 * an overlay document apart with expat. engine_document() merges both into one XML text, in which
 * the stamped page's size and address win over the overlay's. run_engine() then works on a file,
 * so the caller has to store that text first.
 */
#include "stamp/EngineLayer.h"

#include <expat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

#include "lib/dotra.h"
#include "lib/dotra/Dotra.h"
#include "pattern/TemplateDictionary.h"

extern char** environ;

namespace dotra::stamp {

namespace {

// Newlines and tabs become character references because an XML parser turns literal ones inside an
// attribute value into spaces.
std::string escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\n': out += "&#10;"; break;
            case '\t': out += "&#9;"; break;
            default: out += c;
        }
    }
    return out;
}

// skipped holds the names the caller writes itself; an attribute given twice in one tag would make
// the XML malformed.
std::string attributes_text(const std::vector<std::pair<std::string, std::string>>& attributes,
                            std::initializer_list<const char*> skipped) {
    std::string out;
    for (const auto& [name, value] : attributes) {
        if (std::any_of(skipped.begin(), skipped.end(), [&](const char* s) { return name == s; })) continue;
        out += " " + name + "=\"" + escaped(value) + "\"";
    }
    return out;
}

// State shared by the expat callbacks during one parse. text must be the very buffer given to the
// parser, because the parser's byte positions are used as indexes into it.
struct OverlayReader {
    XML_Parser parser = nullptr;
    Overlay overlay;
    int depth = 0;
    bool root_ok = false;
    // Offset just behind the start tag of the open page, or -1 while no page is open.
    long long inner_start = -1;
    std::string encoding;
    const std::string* text = nullptr;
};

// expat passes names and values in turn, ended by a null name.
std::vector<std::pair<std::string, std::string>> attribute_list(const XML_Char** atts) {
    std::vector<std::pair<std::string, std::string>> list;
    for (int i = 0; atts[i]; i += 2) list.emplace_back(atts[i], atts[i + 1]);
    return list;
}

// Only a page directly below the root opens a new entry; one nested deeper stays part of the inner
// text. A wrong root does not stop the parse but is left in root_ok for read_overlay() to refuse.
void XMLCALL overlay_start(void* data, const XML_Char* name, const XML_Char** atts) {
    auto& r = *static_cast<OverlayReader*>(data);
    if (r.depth == 0) {
        r.root_ok = std::strcmp(name, "dotra") == 0;
        r.overlay.attributes = attribute_list(atts);
    } else if (r.depth == 1 && std::strcmp(name, "page") == 0) {
        r.overlay.pages.push_back({attribute_list(atts), {}});
        r.inner_start = XML_GetCurrentByteIndex(r.parser) + XML_GetCurrentByteCount(r.parser);
    }
    ++r.depth;
}

void XMLCALL overlay_end(void* data, const XML_Char* name) {
    auto& r = *static_cast<OverlayReader*>(data);
    // Lowered before the test, so that a page's end tag sees the same depth as its start tag did.
    --r.depth;
    if (r.depth == 1 && std::strcmp(name, "page") == 0 && r.inner_start >= 0) {
        const long long end = XML_GetCurrentByteIndex(r.parser);
        // For an empty <page/> the end does not lie behind the start, and inner stays empty.
        if (end > r.inner_start)
            r.overlay.pages.back().inner = r.text->substr(static_cast<std::size_t>(r.inner_start),
                                                          static_cast<std::size_t>(end - r.inner_start));
        r.inner_start = -1;
    }
}

void XMLCALL overlay_declaration(void* data, const XML_Char*, const XML_Char* encoding, int) {
    if (encoding) static_cast<OverlayReader*>(data)->encoding = encoding;
}

}  // namespace

// Dots stand at both ends of the grid, hence the + 1: 210 mm are 700 steps of 0.3 mm and give 701
// dots. The small addend keeps a quotient just below a whole number from losing a dot.
int grid_dots(double points) { return static_cast<int>(points / kGridPoints + 0.000001) + 1; }

std::vector<DotArea> pattern_areas(const TemplateDictionary& templates, const PageAddress& address,
                                   const InputPage& page, const std::vector<MmRect>& given) {
    const int cols = grid_dots(page.width()), rows = grid_dots(page.height());
    std::vector<DotArea> areas;
    if (given.empty()) {
        const PageTemplate* t = templates.find_segment_template(address.segment);
        // Without a template of positive size there is nothing to scale, and the divisions below
        // need both sizes above zero.
        if (!t || t->width <= 0 || t->height <= 0) return areas;
        const bool window = t->window_width > 0 && t->window_height > 0;
        const int left = window ? t->window_left : 0, top = window ? t->window_top : 0;
        const int w = window ? t->window_width : t->width, h = window ? t->window_height : t->height;
        const double sx = (cols - 1.0) / t->width, sy = (rows - 1.0) / t->height;
        // The position follows the scale both ways, but the size only shrinks. With a window at 10
        // that is 100 dots wide, scale 0.5 gives x 5 and w 50, while scale 2 gives x 20 and w
        // still 100.
        areas.push_back({static_cast<int>(left * sx), static_cast<int>(top * sy),
                         std::min(w, static_cast<int>(w * sx + 0.000001)),
                         std::min(h, static_cast<int>(h * sy + 0.000001))});
    } else {
        for (const MmRect& r : given) {
            // floor, since a cast alone would round a negative start towards zero: -0.45 mm is
            // -1.5 steps and has to become -2, not -1.
            const int x = static_cast<int>(std::floor(r.x / kGridMm + 0.000001));
            const int y = static_cast<int>(std::floor(r.y / kGridMm + 0.000001));
            areas.push_back({x, y, static_cast<int>(r.w / kGridMm + 0.000001),
                             static_cast<int>(r.h / kGridMm + 0.000001)});
        }
    }
    std::vector<DotArea> clipped;
    for (DotArea a : areas) {
        // The size shrinks by the part off the page before the start moves to 0: x -5 with w 20
        // becomes x 0 with w 15. The reverse order would lose the amount to subtract.
        if (a.x < 0) a.w += a.x, a.x = 0;
        if (a.y < 0) a.h += a.y, a.y = 0;
        // An area that starts beyond the grid gets a negative size here and is dropped below.
        a.w = std::min(a.w, cols - a.x);
        a.h = std::min(a.h, rows - a.y);
        if (a.w > 0 && a.h > 0) clipped.push_back(a);
    }
    return clipped;
}

std::optional<Overlay> read_overlay(const std::string& path, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read the overlay " + path;
        return std::nullopt;
    }
    std::ostringstream buffer;
    buffer << in.rdbuf();
    const std::string text = buffer.str();
    OverlayReader reader;
    reader.text = &text;
    // The encoding given here overrides the one the document declares, so the declaration is
    // checked separately after the parse.
    reader.parser = XML_ParserCreate("UTF-8");
    if (!reader.parser) {
        error = "out of memory";
        return std::nullopt;
    }
    XML_SetUserData(reader.parser, &reader);
    XML_SetElementHandler(reader.parser, overlay_start, overlay_end);
    XML_SetXmlDeclHandler(reader.parser, overlay_declaration);
    const bool parsed =
        XML_Parse(reader.parser, text.data(), static_cast<int>(text.size()), 1) == XML_STATUS_OK;
    // The line number and error code live in the parser, so the message is put together before it
    // is freed.
    if (!parsed)
        error = path + ":" + std::to_string(XML_GetCurrentLineNumber(reader.parser)) + ": " +
                XML_ErrorString(XML_GetErrorCode(reader.parser));
    XML_ParserFree(reader.parser);
    if (!parsed) return std::nullopt;
    std::string encoding = reader.encoding;
    std::transform(encoding.begin(), encoding.end(), encoding.begin(),
                   [](unsigned char c) { return std::toupper(c); });
    // A missing declaration passes as UTF-8, and US-ASCII is a subset of it. The inner XML is
    // copied byte for byte into a UTF-8 document, so nothing else can be taken.
    if (!encoding.empty() && encoding != "UTF-8" && encoding != "US-ASCII") {
        error = path + " is in " + reader.encoding + "; the overlay must be UTF-8";
        return std::nullopt;
    }
    if (!reader.root_ok) {
        error = path + " is no engine document (its root element is not <dotra>)";
        return std::nullopt;
    }
    // engine_document() relies on at least one page, since it takes the last index as size() - 1.
    if (reader.overlay.pages.empty()) {
        error = path + " has no <page>";
        return std::nullopt;
    }
    return std::move(reader.overlay);
}

std::string engine_document(const std::vector<LayerPage>& pages, const Overlay* overlay) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<dotra version=\"1.67\"";
    if (overlay) xml += attributes_text(overlay->attributes, {"version"});
    xml += ">\n";
    for (std::size_t i = 0; i < pages.size(); ++i) {
        const LayerPage& p = pages[i];
        char width[32], height[32];
        // Six decimals are what the engine gets to read; the row count below is taken from this
        // rounded text, not from the exact height.
        std::snprintf(width, sizeof width, "%.6f", p.page.width());
        std::snprintf(height, sizeof height, "%.6f", p.page.height());
        xml += "<page width=\"" + std::string(width) + "pt\" height=\"" + height + "pt\" pageaddr=\"" +
               format_page_address(p.address) + "\"";
        // With an overlay of two pages and five stamped pages, the overlay pages used are 0, 1, 1,
        // 1, 1.
        const Overlay::Page* extra =
            overlay ? &overlay->pages[std::min(i, overlay->pages.size() - 1)] : nullptr;
        if (extra) xml += attributes_text(extra->attributes, {"width", "height", "pageaddr"});
        xml += ">\n";
        // The engine's grid of a page of the height as written.
        const int rows = grid_dots(std::strtod(height, nullptr));
        // Rows are turned round to count from the bottom, and sizes are written as the distance
        // from first to last dot. With 991 rows, an area at y 10 with h 100 gets y 881 and height
        // 99, which reaches up to row 980 from the bottom.
        for (const DotArea& a : p.areas) {
            xml += "<drawingarea x=\"" + std::to_string(a.x) + "td\" y=\"" +
                   std::to_string(rows - a.h - a.y) + "td\" width=\"" + std::to_string(a.w - 1) +
                   "td\" height=\"" + std::to_string(a.h - 1) + "td\"/>\n";
        }
        if (extra) xml += extra->inner + "\n";
        xml += "</page>\n";
    }
    xml += "</dotra>\n";
    return xml;
}

std::string run_engine(const std::string& home, const std::string& temp_dir, const std::string& document,
                       const std::string& pdf, const std::vector<std::string>& switches,
                       PageRecorder* recorder, PdfUpdateTarget* update) {
    std::vector<std::string> args = {"dotra", "-q", "-i", document, "-o", pdf};
    args.insert(args.end(), switches.begin(), switches.end());
    // These pointers lead into the strings of args, which must not change or go away until the
    // engine returns.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> env;
    // Inherited values of the two variables are left out so that each occurs once, with the value
    // set here. The compared lengths include the equals sign, so longer names with the same
    // beginning are kept. The process's own environment is not touched.
    for (char** entry = environ; entry && *entry; ++entry)
        if (std::strncmp(*entry, "DOTRAHOME=", 10) != 0 && std::strncmp(*entry, "DOTRA_TEMPDIR=", 14) != 0)
            env.push_back(*entry);
    std::string home_entry = "DOTRAHOME=" + home, temp_entry = "DOTRA_TEMPDIR=" + temp_dir;
    env.push_back(home_entry.data());
    env.push_back(temp_entry.data());
    env.push_back(nullptr);
    // The closing null pointer is not counted as an argument. A failure comes back as a negated
    // error number, which the message turns positive again.
    const int result =
        dotra_main_update(static_cast<int>(argv.size()) - 1, argv.data(), env.data(), recorder, update);
    if (result == 0) return {};
    std::string text = engine_error_text();
    // Only the first line of the engine's text is kept, so the result fits on one line.
    if (const auto cut = text.find('\n'); cut != std::string::npos) text.resize(cut);
    return "engine error " + std::to_string(-result) + " (" + engine_error_description(-result) + ")" +
           (text.empty() ? std::string() : ": " + text);
}

}  // namespace dotra::stamp
