// The element handlers of the template files and their table.
#include "pattern/TemplateElements.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "lib/EngineError.h"
#include "lib/EngineLog.h"
#include "lib/tools/TextFormat.h"
#include "pattern/KeyboardLabels.h"
#include "pattern/TemplateMessages.h"
#include "pattern/TemplateReader.h"
#include "util/Scan.h"

namespace dotra {

namespace {

// Limits one keyboard row to 4 * 256 = 1024 label slots, however large the number in the property
// key is.
constexpr int kMaxKeysPerRow = 256;

using Attributes = TemplateAttributes;

// A missing attribute becomes an empty string, so callers can pass the result of a lookup without
// testing it for null.
std::string cut(const char* text, std::size_t capacity) {
    return text ? std::string(text).substr(0, capacity) : std::string();
}

// Warnings of this reader beyond the fixed messages of the format name the line and the file.
void warn(const TemplateReader& r, const std::string& what) {
    // The text is passed as an argument, not as the format, so a percent sign copied from a
    // template file is printed as it stands.
    engine_warn(r.messages, "Warning: %s on line %d in \"%s\"\n", what.c_str(), r.line(),
                r.file_path().c_str());
}

// Gives the record that child elements write to, or null after a warning when no pagetemplate is
// open. That is also the case inside a pagetemplate that was refused for its number.
PageTemplate* open_template(TemplateReader& r, const char* element) {
    if (r.current_template < 0 || r.current_template >= kTemplateCount) {
        warn(r, std::string(element) + " outside pagetemplate ignored");
        return nullptr;
    }
    return &r.dictionary.template_for_writing(r.current_template);
}

// The open group is kept as a template number and an index and looked up on each use, because a
// pointer would dangle once the groups vector grows. The index test also catches a template whose
// groups were cleared in the meantime.
PidgetGroup* open_group(TemplateReader& r) {
    if (r.group_template < 0) return nullptr;
    PageTemplate& t = r.dictionary.template_for_writing(r.group_template);
    if (r.group_index < 0 || r.group_index >= static_cast<int>(t.groups.size())) return nullptr;
    return &t.groups[r.group_index];
}

// The name of the height attribute is a parameter because the callers do not all use the same one.
void read_rectangle(const Attributes& a, const char* height_name, int& left, int& top, int& width,
                    int& height) {
    left = a.integer("left");
    top = a.integer("top");
    width = a.integer("width");
    height = a.integer(height_name);
}

// --- elements ---

void include_start(TemplateReader& r, const Attributes& a) {
    const char* name = a.text("filename");
    if (!name)
        engine_abort(kErrTemplateInclude,
                     report(r.messages, "Filename missing in include on line %d.\n", r.line()));
    if (r.log) r.log(std::string("Parsing '") + name + "'\n");
    r.include(name);
}

void pagetemplate_start(TemplateReader& r, const Attributes& a) {
    const int id = a.integer("id");
    // Keeps the low nine bits: id 519 becomes template 7 and, since the value changed, the family
    // warning is logged. An id of -1 becomes 511 and is refused below.
    const int number = id & 511;
    if (id != number) {
        r.messages.log(
            "Warning: You are using template families. This might not give correct results. Try to run "
            "DOTRA with family zero always\n");
    }
    if (number >= kTemplateCount) {
        warn(r, "Template number " + std::to_string(number) + " outside 0..255, pagetemplate ignored");
        // Without this reset, the children of the refused element would be added to the template
        // that was open before.
        r.current_template = -1;
        return;
    }
    PageTemplate& t = r.dictionary.template_for_writing(number);
    t.number = number;
    t.width = a.integer("width");
    t.height = a.integer("height");
    t.name = cut(a.text("name"), kNameCapacity);
    // Defining a number again drops its old groups, so pidgets from two definitions do not mix.
    t.groups.clear();
    // A value of 0 keeps the page count already in the record, which is 1 at the start. A negative
    // value is stored and then reported by the size check below.
    if (const int pages = a.integer("pages")) t.pages = pages;
    t.defined = true;
    r.current_template = number;
    // This only warns, so the rest of the template is still read. The engine error comes when an
    // address on one of its segments is converted.
    if (!is_usable(t.geometry())) {
        warn(r,
             "Template " + std::to_string(number) + " \"" + t.name +
                 "\" has no usable page size (width, height and pages must be positive); its addresses are "
                 "refused");
    }
}

void pagetemplate_end(TemplateReader& r) { r.current_template = -1; }

void continuouswindow_start(TemplateReader& r, const Attributes& a) {
    if (PageTemplate* t = open_template(r, "continuouswindow")) {
        read_rectangle(a, "heiht", t->window_left, t->window_top, t->window_width, t->window_height);
    }
}

void pidgetgroup_start(TemplateReader& r, const Attributes& a) {
    // Groups inside a pages element are skipped without a message, and so are the pidgets there.
    if (r.pages_depth > 0) return;
    PageTemplate* t = open_template(r, "pidgetgroup");
    if (!t) return;
    PidgetGroup group;
    group.name = cut(a.text("name"), kNameCapacity);
    read_rectangle(a, "height", group.left, group.top, group.width, group.height);
    t->groups.push_back(std::move(group));
    r.group_template = r.current_template;
    // The index is taken after push_back, so it names the group just added, to which the following
    // pidget elements attach.
    r.group_index = static_cast<int>(t->groups.size()) - 1;
}

void pidgetgroup_end(TemplateReader& r) {
    r.group_template = -1;
    r.group_index = -1;
}

void pidget_start(TemplateReader& r, const Attributes& a) {
    if (r.pages_depth > 0) return;
    Pidget pidget;
    const char* id = a.text("id");
    std::string_view rest(id ? id : "");
    // The id is parsed before the group is looked up, so a pidget that fails both tests gets only
    // the message about its id. Either failure drops the whole pidget.
    if (!(scan_literal(rest, "0x") && scan_hex(rest, pidget.id))) {
        r.messages.warn("Error: Malformed Id.\n");
        return;
    }
    PidgetGroup* group = open_group(r);
    if (!group) {
        r.messages.warn("Error: Pidget defined outside pidgetgroup.\n");
        return;
    }
    pidget.name = cut(a.text("name"), kNameCapacity);
    read_rectangle(a, "height", pidget.left, pidget.top, pidget.width, pidget.height);
    group->pidgets.push_back(std::move(pidget));
}

// A counter instead of a flag, so that the end of a nested pages element does not switch group
// reading back on too early.
void pages_start(TemplateReader& r, const Attributes&) { ++r.pages_depth; }
void pages_end(TemplateReader& r) {
    // The count must not fall below zero, or the next pages element would bring it back to 0 and
    // its groups would be read.
    if (r.pages_depth > 0) --r.pages_depth;
}

void segment_start(TemplateReader& r, const Attributes& a) {
    const char* name = a.text("template");
    if (!name || !*name) {
        warn(r, "segment without template ignored");
        return;
    }
    const int segment = a.integer("address");
    // Templates are searched by number, and the lowest defined one with this name wins. The
    // template must therefore be read before the segment element, and a name that matches none
    // leaves the table unchanged.
    for (int number = 0; number < kTemplateCount; ++number) {
        PageTemplate& t = r.dictionary.template_for_writing(number);
        if (!t.defined || t.name != name) continue;
        if (!is_valid_segment(segment)) {
            warn(r, "Segment " + std::to_string(segment) + " outside 0..2303 ignored");
            return;
        }
        r.dictionary.set_segment_entry(segment, static_cast<std::uint8_t>(number));
        // The count is written to the template, not to the segment, so it applies to every segment
        // that uses this template.
        if (const int pages = a.integer("pages")) t.pages = pages;
        return;
    }
}

void keyboard_property(TemplateReader& r, const char* key, const char* payload) {
    std::string_view rest(key);
    int page = 0, row = 0;
    unsigned keys = 0;
    // The row is read as one digit because the hexadecimal key count follows without a separator:
    // "keyP12I3a" is page 12, row 3 and 10 keys, stored at index 16 * 12 + 3 = 195.
    if (!(scan_literal(rest, "keyP") && scan_decimal(rest, page) && scan_literal(rest, "I") &&
          scan_decimal(rest, row, 1) && scan_hex(rest, keys))) {
        warn(r, std::string("Malformed keyboard property ") + key + " ignored");
        return;
    }
    // Calculated in 64 bits, since a large page number times 16 would not fit an int.
    const long long index = 16LL * page + row;
    if (index < 0 || index >= kKeyboardLayoutCount) {
        warn(r, std::string("Keyboard property ") + key + " outside layouts 0..4095 ignored");
        return;
    }
    // Tested before decoding, which allocates four slots per key, and before the casts to int.
    if (keys > kMaxKeysPerRow) {
        warn(r, std::string("Keyboard property ") + key + " has more than 256 keys, ignored");
        return;
    }
    // Without a payload the layout gets its key count, but all its labels are absent.
    DecodedLabels decoded = decode_keyboard_labels(payload ? payload : "", static_cast<int>(keys));
    if (decoded.overflow) engine_warn(r.messages, "ERROR, Overflow while parsing %s\n", key);
    if (decoded.malformed)
        warn(r, std::string("Keyboard payload of ") + key + " ends in text that is not hex");
    // Labels decoded before an overflow or a malformed end are still stored, and they replace an
    // earlier definition of the same layout.
    KeyboardLayout& layout = r.dictionary.keyboard_layout_for_writing(static_cast<int>(index));
    layout.key_count = static_cast<int>(keys);
    layout.labels = std::move(decoded.labels);
}

void property_start(TemplateReader& r, const Attributes& a) {
    const char* key = a.text("key");
    if (!key) return;
    // Keys that begin with "pp" must go on as "pp3" and hex digits, or the run ends. Keys with
    // neither this prefix nor "keyP" are passed over silently.
    if (std::strncmp(key, "pp", 2) == 0) {
        std::string_view rest(key);
        unsigned row = 0;
        if (!(scan_literal(rest, "pp3") && scan_hex(rest, row, 3))) {
            engine_abort(
                kErrTemplateInclude,
                report(r.messages, "Property must start with pp3 to be handled on line %d.\n", r.line()));
        }
        // Sets the segment at which the following item elements start to write: "pp3102" gives
        // 0x102 = 258, row 2 and so position 96, the first segment of that row.
        r.write_position = static_cast<int>(row % 256) * kSegmentColumns;
    } else if (std::strncmp(key, "keyP", 4) == 0) {
        keyboard_property(r, key, a.text("payload"));
    }
}

void item_start(TemplateReader& r, const Attributes& a) {
    // An item without a payload stores 255, which marks its segment as undefined.
    const int entry = a.integer("payload", kUndefinedTemplate);
    // The table holds bytes: a larger number would silently name another template.
    if (entry < 0 || entry > kUndefinedTemplate) {
        warn(r, "Template number " + std::to_string(entry) + " outside 0..255, item ignored");
    } else if (is_valid_segment(r.write_position)) {
        r.dictionary.set_segment_entry(r.write_position, static_cast<std::uint8_t>(entry));
    } else {
        warn(r, "Segment " + std::to_string(r.write_position) + " outside 0..2303, item ignored");
    }
    // The position moves on even when the item was ignored, so that one bad item does not shift
    // all those after it.
    ++r.write_position;
}

// pidgetid: a decimal number, or hexadecimal with a 0x prefix as the pidgets write their ids.
unsigned alias_pidget_id(const char* text) {
    if (!text) return 0;
    std::string_view rest(text);
    unsigned id = 0;
    // A prefix without valid digits gives 0, which alias_start treats as if no id had been given.
    if (scan_literal(rest, "0x") || scan_literal(rest, "0X")) return scan_hex(rest, id) ? id : 0;
    return static_cast<unsigned>(decimal_or(text, 0));
}

// The format must take the line number first and the file path second, as %d and %s.
void element_message(const TemplateReader& r, const char* format) {
    r.messages.warn(format_text(format, r.line(), r.file_path().c_str()));
}

// Resolves the alias while the file is being read and stores a copy of what it found. An id takes
// precedence over a pidget name, and either of them over a group name; when the preferred one is
// not found, the others are not tried.
void alias_start(TemplateReader& r, const Attributes& a) {
    const char* name = a.text("name");
    const char* page = a.text("page");
    if (!name) return element_message(r, "Missing name in alias on line %d in %s.\n");
    if (!page) return element_message(r, "Missing page address in alias on line %d in %s.\n");
    const unsigned id = alias_pidget_id(a.text("pidgetid"));
    const char* pidget_name = a.text("pidget");
    const char* group_name = a.text("pidgetgroup");
    const int iteration = a.integer("iteration");
    if (!id && !pidget_name && !group_name) {
        return element_message(r, "Missing pidget name/id or pidgetgroup name in alias on line %d in %s.\n");
    }
    // An illegal page address or a segment without a template raises an engine error here instead
    // of a warning, so the segment entries must have been read before the alias.
    const PageTemplate& t = r.dictionary.address_template(page);
    if (id || pidget_name) {
        if (const Pidget* p = id ? find_pidget(t, id, iteration) : find_pidget(t, pidget_name, iteration)) {
            r.dictionary.add_pidget_alias(name, {*p, page});
            return;
        }
    } else if (const PidgetGroup* g = find_group(t, group_name, iteration)) {
        r.dictionary.add_group_alias(name, {*g, page});
        return;
    }
    element_message(
        r,
        "Pidget/pidgetgroup not found for alias on line %d in %s. Make sure the template is included "
        "before the dictionary entries!\n");
}

void pidgetgraphics_start(TemplateReader& r, const Attributes& a) {
    const char* file = a.text("filename");
    const char* name = a.text("name");
    const char* identifier = a.text("identifier");
    if (!file) return element_message(r, "Filename missing in pidgetgraphics on line %d in %s.\n");
    if (!name) return element_message(r, "Name missing in pidgetgraphics on line %d in %s.\n");
    if (!identifier) return element_message(r, "Identifier missing in pidgetgraphics on line %d in %s.\n");
    PidgetGraphic graphic;
    graphic.file = r.directory() + file;
    // The limit applies to the directory and the file name together, so it can be tested only
    // after they are joined.
    if (graphic.file.size() > kPathCapacity) {
        warn(r, "Path of pidgetgraphics longer than 511 characters, entry ignored");
        return;
    }
    graphic.name = name;
    graphic.identifier = identifier;
    graphic.x_offset = r.read_length(a.text("xoffs"));
    graphic.y_offset = r.read_length(a.text("yoffs"));
    graphic.width = r.read_length(a.text("width"));
    graphic.height = r.read_length(a.text("height"));
    r.dictionary.pidget_graphics().push_back(std::move(graphic));
}

// Gives names that need no action an entry in the table, so that a null result of
// find_template_element is left for names the table does not hold.
void ignored(TemplateReader&, const Attributes&) {}

// Element name -> handlers. The ignored names also occur in the pattern-space layout files.
constexpr TemplateElement kElements[] = {
    {"include", include_start, nullptr},
    {"pagetemplate", pagetemplate_start, pagetemplate_end},
    {"continuouswindow", continuouswindow_start, nullptr},
    {"pidgetgroup", pidgetgroup_start, pidgetgroup_end},
    {"pidget", pidget_start, nullptr},
    {"pages", pages_start, pages_end},
    {"segment", segment_start, nullptr},
    {"property", property_start, nullptr},
    {"item", item_start, nullptr},
    {"alias", alias_start, nullptr},
    {"pidgetgraphics", pidgetgraphics_start, nullptr},
    {"echo", ignored, nullptr},
    {"property-root", ignored, nullptr},
    {"initialwindow", ignored, nullptr},
    {"compactpenpidget", ignored, nullptr},
    {"pad", ignored, nullptr},
    {"spacedefinition", ignored, nullptr},
    {"page", ignored, nullptr},
    {"layout", ignored, nullptr},
    {"position", ignored, nullptr},
    {"drawing_area", ignored, nullptr},
    {"value", ignored, nullptr},
    {"application_info", ignored, nullptr},
    {"user_area", ignored, nullptr},
};

}  // namespace

// The comparison is exact and case-sensitive. The returned pointer refers to the constant table
// and stays valid for the whole program.
const TemplateElement* find_template_element(const char* name) {
    for (const TemplateElement& e : kElements) {
        if (std::strcmp(e.name, name) == 0) return &e;
    }
    return nullptr;
}

}  // namespace dotra
