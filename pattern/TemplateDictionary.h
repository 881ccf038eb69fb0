// The template dictionary: segments, page templates, pidget groups and pidgets, aliases, pidget
// graphics and keyboard layouts, loaded from data/dotra.xml at every run start. It is filled once by
// the template reader and then only read, except for the use counters of the pidget graphics.
//
// Pointers and references returned by the lookups stay valid until the dictionary is destroyed or
// filled further.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/Run.h"
#include "pattern/PageAddress.h"

namespace dotra {

constexpr int kTemplateCount = 256;               // template numbers 0..255
constexpr std::uint8_t kUndefinedTemplate = 255;  // segment-table entry of a segment without template
constexpr std::size_t kNameCapacity = 127;        // names are cut to this many characters
constexpr std::size_t kPathCapacity = 511;        // longest file path the reader opens or records
constexpr int kKeyboardLayoutCount = 4096;        // index 16 * page + row
constexpr int kKeyboardLevels = 4;

// A pidget: a rectangle of a template's page (grid steps from the page's top-left pattern point).
struct Pidget {
    std::string name;
    int left = 0, top = 0, width = 0, height = 0;
    unsigned id = 0;
};

struct PidgetGroup {
    std::string name;
    int left = 0, top = 0, width = 0, height = 0;
    std::vector<Pidget> pidgets;
};

// A page template: the page size in dots and what is printed on its pages.
struct PageTemplate {
    int number = 0;
    int width = 0;
    int height = 0;
    int pages = 1;                                                             // pages per book
    int window_left = 0, window_top = 0, window_width = 0, window_height = 0;  // continuous window
    std::string name;
    std::vector<PidgetGroup> groups;
    bool defined = false;  // set by a pagetemplate element

    PageGeometry geometry() const { return {width, height, pages}; }
};

// A graphic that draws pidgets: a PostScript procedure body read from `file`, defined under
// `identifier`, drawing the box (x_offset, y_offset, width, height) in its own coordinates (points).
struct PidgetGraphic {
    std::string name;
    std::string file;
    std::string identifier;
    double x_offset = 0, y_offset = 0, width = 0, height = 0;
    int use_count = 0;  // 0 until first used on the current page
};

// Aliases keep their own copy of the record they name and of the page address text.
struct PidgetAlias {
    Pidget pidget;
    std::string page_address;
};

struct PidgetGroupAlias {
    PidgetGroup group;
    std::string page_address;
};

// Key labels of one keyboard row: key_count keys, four levels each (level 0 base, 1 shifted, 2 and 3
// the right half of the key). A label is a byte string, or absent.
struct KeyboardLayout {
    int key_count = 0;
    std::vector<std::optional<std::string>> labels;  // level-major: labels[level * key_count + key]

    const std::optional<std::string>& label(int level, int key) const;
};

class TemplateDictionary {
  public:
    TemplateDictionary();
    virtual ~TemplateDictionary() = default;

    // --- segments and templates (no messages) ---
    // Segment-table entry: 0..254, or kUndefinedTemplate (also for a segment outside 0..2303).
    int segment_entry(int segment) const;
    // Template record of a segment, or null when the segment is out of range or undefined.
    const PageTemplate* find_segment_template(int segment) const;
    const PageTemplate& template_record(int number) const { return templates_.at(number); }

    // --- segments and templates (engine errors) ---
    // Segment outside 0..2303: its line, engine error 12. Undefined segment: its line, engine error 23.
    const PageTemplate& segment_template(int segment) const;
    // Address text -> template of its segment. Illegal text: "Error, illegal adress: %s\n", error 23.
    const PageTemplate& address_template(const char* address_text) const;

    // --- pidget lookups on the template of an address (engine errors as address_template) ---
    const PidgetGroup* find_group(const char* address_text, std::string_view name, int iteration) const;
    const Pidget* find_pidget(const char* address_text, std::string_view name, int iteration) const;
    const Pidget* find_pidget(const char* address_text, unsigned id, int iteration) const;

    const PidgetGroupAlias* find_group_alias(std::string_view name) const;
    const PidgetAlias* find_pidget_alias(std::string_view name) const;

    // --- pidget graphics ---
    std::vector<PidgetGraphic>& pidget_graphics() { return graphics_; }
    const std::vector<PidgetGraphic>& pidget_graphics() const { return graphics_; }
    void clear_use_counters();

    // --- keyboard layouts ---
    // Layout of page number page (0..255) and row (0..15); an empty layout (key count 0) for every
    // other index and for rows that no property defined.
    const KeyboardLayout& keyboard_layout(int page, int row) const;
    const KeyboardLayout& keyboard_layout_at(int index) const;

    // --- filling (the template reader) ---
    PageTemplate& template_for_writing(int number) { return templates_.at(number); }
    void set_segment_entry(int segment, std::uint8_t number) { segments_.at(segment) = number; }
    void add_group_alias(const std::string& name, PidgetGroupAlias alias);
    void add_pidget_alias(const std::string& name, PidgetAlias alias);
    KeyboardLayout& keyboard_layout_for_writing(int index) { return keyboards_.at(index); }

  private:
    std::array<std::uint8_t, kSegmentCount> segments_;
    std::array<PageTemplate, kTemplateCount> templates_;
    std::vector<PidgetGraphic> graphics_;
    std::map<std::string, PidgetGroupAlias, std::less<>> group_aliases_;
    std::map<std::string, PidgetAlias, std::less<>> pidget_aliases_;
    std::vector<KeyboardLayout> keyboards_;
};

// --- lookups inside one template (iteration n returns the n-th match, counted from 0) ---
// Exact name matches first; when there is no n-th exact match, groups whose name contains the text.
const PidgetGroup* find_group(const PageTemplate& t, std::string_view name, int iteration);
// Per group: exact matches, else (count restored) names containing the text; the count carries over.
const Pidget* find_pidget(const PageTemplate& t, std::string_view name, int iteration);
const Pidget* find_pidget(const PageTemplate& t, unsigned id, int iteration);

// Pattern coordinates of a page's top-left pattern point, with the template of its segment.
struct PageOrigin {
    int x = 0;
    int y = 0;
    const PageTemplate* page_template = nullptr;
};

// Address text "s.h.b.p" -> its origin. A missing or illegal address, an undefined segment or a page
// outside its segment prints its line on standard error and raises engine error 23 (12 for a segment
// number out of range, or for a template without a positive width, height and pages per book).
PageOrigin page_origin(const TemplateDictionary& templates, const char* address_text);
// The same for the four numbers.
PageOrigin page_origin(const TemplateDictionary& templates, const PageAddress& address);

// Point -> the page that contains it (the engine errors as page_origin; a point outside the 48 x 48
// segment grid is engine error 12).
PageAddress page_of_point(const TemplateDictionary& templates, int x, int y);

// Loads the file (and its includes) into a new dictionary. Raises engine errors 3, 5, 6, 10, 11, 23.
std::shared_ptr<TemplateDictionary> load_template_dictionary(Run& run, const std::string& path);
// The same outside a run (the verifier): unitless lengths are millimetres, as at a run's start.
std::shared_ptr<TemplateDictionary> load_template_dictionary(const std::string& path);

// The debug conversion of the -@ switch (the text is cut to 32 characters): an address prints
// "Page %s is on x=%d y=%d\n", "x,y" prints "x=%d y=%d is on page %d.%d.%d.%d\n" on standard output.
// A text that is neither prints nothing. Engine errors as page_origin and page_of_point.
void run_conversion_query(const TemplateDictionary& templates, const std::string& text);
// The line the conversion prints, or nothing.
std::optional<std::string> conversion_query_line(const TemplateDictionary& templates,
                                                 const std::string& text);

}  // namespace dotra
