/*
 * Looks up templates, pidgets, aliases and keyboard layouts in a filled dictionary and converts
 * between page addresses and pattern points. An address text is parsed first, its segment number
 * then selects an entry of the segment table, and that entry selects the template whose groups are
 * searched or whose page size drives the arithmetic. Lookups of optional things return null or an
 * empty object, while bad addresses and undefined segments end in an engine error. The conversion
 * query at the end runs the same path in both directions for a line of text.
 */
#include "pattern/TemplateDictionary.h"

#include <cstdio>
#include <string>

#include "lib/EngineError.h"
#include "pattern/TemplateMessages.h"
#include "util/Scan.h"

namespace dotra {

namespace {

// The dereference at the end relies on engine_abort not returning. A null text takes the same
// error path as an illegal one, which is why the message substitutes "(null)".
PageAddress parse_or_fail(const char* address_text) {
    const std::optional<PageAddress> address = parse_page_address(address_text);
    if (!address)
        engine_abort(kErrPaperAddress,
                     report("Error, illegal adress: %s\n", address_text ? address_text : "(null)"));
    return *address;
}

// The arithmetic divides by the geometry: refuse templates that never got a positive size.
const PageTemplate& usable_template(const TemplateDictionary& templates, int segment) {
    // segment_template has already raised the errors for a bad or undefined segment, so only the
    // page size is left to test here.
    const PageTemplate& t = templates.segment_template(segment);
    if (!is_usable(t.geometry())) {
        engine_abort(kErrTemplate, report("Error: Template %d \"%s\" of segment %d has no usable page size "
                                          "(width=%d height=%d pages=%d)\n",
                                          t.number, t.name.c_str(), segment, t.width, t.height, t.pages));
    }
    return t;
}

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

}  // namespace

// With 10 keys, level 2 key 3 is slot 23. The absent value is static because the method returns a
// reference. The last test covers a layout whose labels vector is shorter than its key count
// promises.
const std::optional<std::string>& KeyboardLayout::label(int level, int key) const {
    static const std::optional<std::string> absent;
    if (level < 0 || level >= kKeyboardLevels || key < 0 || key >= key_count) return absent;
    const std::size_t slot = static_cast<std::size_t>(level) * key_count + key;
    return slot < labels.size() ? labels[slot] : absent;
}

TemplateDictionary::TemplateDictionary() : keyboards_(kKeyboardLayoutCount) {
    // Every segment starts out undefined. Template 255 has a record, but no segment can lead to
    // it, since its number doubles as the undefined mark.
    segments_.fill(kUndefinedTemplate);
    for (int i = 0; i < kTemplateCount; ++i) templates_[i].number = i;
}

int TemplateDictionary::segment_entry(int segment) const {
    return is_valid_segment(segment) ? segments_[segment] : kUndefinedTemplate;
}

const PageTemplate* TemplateDictionary::find_segment_template(int segment) const {
    const int entry = segment_entry(segment);
    return entry == kUndefinedTemplate ? nullptr : &templates_[entry];
}

const PageTemplate& TemplateDictionary::segment_template(int segment) const {
    // The range is tested before the lookup because find_segment_template returns null for both a
    // bad number and an undefined segment, and the two raise different errors.
    if (!is_valid_segment(segment))
        engine_abort(kErrTemplate, report("Internal Error, segment: %d outside allowed range\n", segment));
    const PageTemplate* t = find_segment_template(segment);
    if (!t)
        engine_abort(kErrPaperAddress,
                     report("Segment %d is undefined invalid no template exist\n", segment));
    return *t;
}

const PageTemplate& TemplateDictionary::address_template(const char* address_text) const {
    return segment_template(parse_or_fail(address_text).segment);
}

const PidgetGroup* TemplateDictionary::find_group(const char* address_text, std::string_view name,
                                                  int iteration) const {
    // The namespace must be spelled out: inside the class the member of the same name hides the
    // free function.
    return dotra::find_group(address_template(address_text), name, iteration);
}

const Pidget* TemplateDictionary::find_pidget(const char* address_text, std::string_view name,
                                              int iteration) const {
    return dotra::find_pidget(address_template(address_text), name, iteration);
}

const Pidget* TemplateDictionary::find_pidget(const char* address_text, unsigned id, int iteration) const {
    return dotra::find_pidget(address_template(address_text), id, iteration);
}

const PidgetGroupAlias* TemplateDictionary::find_group_alias(std::string_view name) const {
    // The maps use std::less<>, so the view is compared directly and no temporary string is built.
    const auto it = group_aliases_.find(name);
    return it == group_aliases_.end() ? nullptr : &it->second;
}

const PidgetAlias* TemplateDictionary::find_pidget_alias(std::string_view name) const {
    const auto it = pidget_aliases_.find(name);
    return it == pidget_aliases_.end() ? nullptr : &it->second;
}

void TemplateDictionary::add_group_alias(const std::string& name, PidgetGroupAlias alias) {
    // A later alias with the same name replaces the earlier one.
    group_aliases_.insert_or_assign(name, std::move(alias));
}

void TemplateDictionary::add_pidget_alias(const std::string& name, PidgetAlias alias) {
    pidget_aliases_.insert_or_assign(name, std::move(alias));
}

void TemplateDictionary::clear_use_counters() {
    for (PidgetGraphic& g : graphics_) g.use_count = 0;
}

const KeyboardLayout& TemplateDictionary::keyboard_layout(int page, int row) const {
    static const KeyboardLayout empty;
    // The row needs its own limit: page 0 row 16 would otherwise give index 16, which is page 1
    // row 0.
    if (page < 0 || page > 255 || row < 0 || row > 15) return empty;
    return keyboard_layout_at(16 * page + row);
}

const KeyboardLayout& TemplateDictionary::keyboard_layout_at(int index) const {
    static const KeyboardLayout empty;
    return index >= 0 && index < kKeyboardLayoutCount ? keyboards_[index] : empty;
}

// --- lookups in one template ---

const PidgetGroup* find_group(const PageTemplate& t, std::string_view name, int iteration) {
    int count = iteration;
    for (const PidgetGroup& g : t.groups) {
        // The counter goes down only on a name match, because && skips the right side otherwise. A
        // negative iteration therefore finds nothing.
        if (g.name == name && count-- == 0) return &g;
    }
    // The second pass counts from the start again, and exact names count in it too, since they
    // contain the text. With groups "ab" and "abc", the name "ab" and iteration 1 run out of exact
    // matches and then give "abc".
    count = iteration;
    for (const PidgetGroup& g : t.groups) {
        if (contains(g.name, name) && count-- == 0) return &g;
    }
    return nullptr;
}

// Both passes run within one group before the next group is looked at, so a partial match in an
// early group wins over an exact match in a later one.
const Pidget* find_pidget(const PageTemplate& t, std::string_view name, int iteration) {
    int count = iteration;
    for (const PidgetGroup& g : t.groups) {
        const int on_entry = count;
        for (const Pidget& p : g.pidgets) {
            if (p.name == name && count-- == 0) return &p;
        }
        // Without this reset, the exact matches would be counted twice, as the partial pass meets
        // them again. With pidgets "ok" and "ok2" and iteration 1, the partial pass counts "ok"
        // and returns "ok2".
        count = on_entry;
        for (const Pidget& p : g.pidgets) {
            if (contains(p.name, name) && count-- == 0) return &p;
        }
    }
    return nullptr;
}

const Pidget* find_pidget(const PageTemplate& t, unsigned id, int iteration) {
    // The count runs on across groups, so iteration 1 may be the first match of a later group.
    int count = iteration;
    for (const PidgetGroup& g : t.groups) {
        for (const Pidget& p : g.pidgets) {
            if (p.id == id && count-- == 0) return &p;
        }
    }
    return nullptr;
}

// --- addresses and points ---

PageOrigin page_origin(const TemplateDictionary& templates, const char* address_text) {
    return page_origin(templates, parse_or_fail(address_text));
}

PageOrigin page_origin(const TemplateDictionary& templates, const PageAddress& a) {
    // This call raises the errors for a bad segment and an unusable page size, which leaves only
    // two failing statuses of place_address to handle below.
    const PageTemplate& t = usable_template(templates, a.segment);
    const AddressPlacement p = place_address(a, t.geometry());
    if (p.status == AddressPlacement::Status::negative_number) {
        engine_abort(kErrPaperAddress, report("Error: Illegal adress (negative shelf, book or "
                                              "page).\nsegment=%d shelf=%d book=%d page=%d\n",
                                              a.segment, a.shelf, a.book, a.page));
    }
    if (p.status == AddressPlacement::Status::outside_segment) {
        engine_abort(kErrPaperAddress, report("Error: Illegal adress (too large, adress outside "
                                              "segment).\nsegment=%d shelf=%d book=%d page=%d\n"
                                              "width=%d height=%d pages=%d\nphysx=%lld physy=%lld\n",
                                              a.segment, a.shelf, a.book, a.page, t.width, t.height, t.pages,
                                              static_cast<long long>(p.x), static_cast<long long>(p.y)));
    }
    // The casts lose nothing: an accepted page starts below 48 * 2^23 = 402653184 in both
    // directions.
    return {static_cast<int>(p.x), static_cast<int>(p.y), &t};
}

PageAddress page_of_point(const TemplateDictionary& templates, int x, int y) {
    // The number alone does not prove that the point is on the grid: x = -1, y = 2^23 gives -1 +
    // 48 = 47, a valid segment of row 0.
    const int segment = segment_of(x, y);
    if (!is_valid_segment(segment))
        engine_abort(kErrTemplate, report("Internal Error, segment: %d outside allowed range\n", segment));
    // A point left of column 0 or right of column 47 would land in a neighbouring row's segment.
    if (!is_inside_segment_grid(x, y))
        engine_abort(kErrTemplate, report("Error: x=%d y=%d lies outside the segment grid\n", x, y));
    // The result can be dereferenced because the grid test above and usable_template have excluded
    // both cases in which address_of_point returns nothing.
    return *address_of_point(x, y, usable_template(templates, segment).geometry());
}

std::optional<std::string> conversion_query_line(const TemplateDictionary& templates,
                                                 const std::string& text) {
    const std::string query = text.substr(0, 32);
    char line[160];
    // A dot within the first 32 characters selects the address form. Without one, the text is read
    // as a point.
    if (query.find('.') != std::string::npos) {
        const std::optional<PageAddress> address = parse_page_address(query.c_str());
        if (!address) return std::nullopt;
        const PageOrigin origin = page_origin(templates, *address);
        // The query is echoed as typed, including text after the fourth number, which the parser
        // ignores.
        std::snprintf(line, sizeof line, "Page %s is on x=%d y=%d\n", query.c_str(), origin.x, origin.y);
        return line;
    }
    std::string_view rest(query);
    int x = 0, y = 0;
    if (!(scan_decimal(rest, x) && scan_literal(rest, ",") && scan_decimal(rest, y))) return std::nullopt;
    const PageAddress a = page_of_point(templates, x, y);
    std::snprintf(line, sizeof line, "x=%d y=%d is on page %d.%d.%d.%d\n", x, y, a.segment, a.shelf, a.book,
                  a.page);
    return line;
}

void run_conversion_query(const TemplateDictionary& templates, const std::string& text) {
    if (const std::optional<std::string> line = conversion_query_line(templates, text)) {
        std::fputs(line->c_str(), stdout);
        std::fflush(stdout);
    }
}

}  // namespace dotra
