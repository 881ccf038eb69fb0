// pidget and pidgetgroup: pieces of pattern from a home page of the template dictionary, printed
// anywhere on the current page, with their graphics.
#include <cstdio>
#include <optional>
#include <string>

#include "commands/graphics/PidgetGraphic.h"
#include "commands/pattern/PageCommands.h"
#include "commands/pattern/PageRecording.h"
#include "commands/pattern/PidgetCommands.h"
#include "lib/EngineError.h"
#include "lib/EngineLog.h"
#include "pattern/TemplateDictionary.h"
#include "util/Scan.h"

namespace dotra {

namespace {

constexpr const char* kWildcardAddress = "*.*.*.*";
constexpr double kMarginPoints = 20.409448818897637;  // 24 grid steps
constexpr int kMarginSteps = 24;

// A pidget near the left or top edge of the pattern plane (the first page column or row of a segment
// at the plane's edge) has less room than its margin: the margin is cut at the edge, so that the
// pidget's own pattern is still printed at its place instead of the whole area being refused.
PatternArea margin_within_plane(PatternArea area) {
    if (area.pat_x < 0) {
        area.page_x += static_cast<double>(-area.pat_x) * kGridStep;
        area.width += area.pat_x;
        area.pat_x = 0;
    }
    if (area.pat_y < 0) {  // rows above the plane: the area keeps its lower edge on the page
        area.height += area.pat_y;
        area.pat_y = 0;
    }
    return area;
}

TemplateDictionary& templates_of(Run& run) {
    if (!run.templates) engine_abort(kErrPaperAddress, "Error: no template dictionary");
    return *run.templates;
}

struct Position {
    double x = 0, y = 0;
};

Position element_position(Run& run, const AttributeSet& own) {
    return {read_length(run, own_text(own, "x"), 0) + inherited_number(run, "basex", 0),
            read_length(run, own_text(own, "y"), 0) + inherited_number(run, "basey", 0)};
}

int page_number(const std::string& address) {
    const auto parsed = parse_page_address(address.c_str());
    return parsed ? parsed->page : 0;
}

// The first segment, in increasing order, whose template has the wanted record.
template <class Find>
auto search_segments(const TemplateDictionary& templates, Find find)
    -> std::pair<decltype(find(PageTemplate{})), int> {
    for (int segment = 0; segment < kSegmentCount; ++segment)
        if (const PageTemplate* t = templates.find_segment_template(segment))
            if (auto found = find(*t)) return {found, segment};
    return {nullptr, -1};
}

// The record a pidget or pidgetgroup element names (null: none found) and the page address it is
// printed from.
template <class Record>
struct Found {
    const Record* record = nullptr;
    std::string address;
};

// An alias: its own copy of the record, at its own page address.
template <class Record, class Alias>
Found<Record> alias_found(const Alias* alias, const Record Alias::*record) {
    return alias ? Found<Record>{&(alias->*record), alias->page_address} : Found<Record>{};
}

// The lookup of a pidget or pidget group by its key, a name or an id (find_in looks in one template):
// on the template of the inherited page address unless that is the wildcard, else on the first segment
// whose template holds it, printed from that segment's first page. Found there for an address that is
// not the wildcard, it warns "Warning: <kind> not found on current template. Found <shown> on segment N
// using that instead".
template <class Record, class FindIn>
Found<Record> find_by_key(Run& run, const TemplateDictionary& templates, FindIn find_in, const char* kind,
                          const std::string& shown) {
    const char* inherited_address = inherited_text(run, "pageaddr");
    Found<Record> found{nullptr, inherited_address ? inherited_address : ""};
    const bool wildcard = found.address == kWildcardAddress;
    if (!wildcard) found.record = find_in(templates.address_template(found.address.c_str()));
    if (found.record) return found;
    const auto [hit, segment] = search_segments(templates, find_in);
    if (!hit) return found;
    if (!wildcard)
        engine_warn(run,
                    "Warning: %s not found on current template. Found %s on segment %d using that instead\n",
                    kind, shown.c_str(), segment);
    return {hit, std::to_string(segment) + ".0.0.0"};
}

}  // namespace

void pidget_start(Run& run, AttributeSet& own) {
    if (!page_for_pattern(run, "pidget")) return;
    TemplateDictionary& templates = templates_of(run);
    const Position at = element_position(run, own);
    const char* name = own_text(own, "name");
    const char* alias = own_text(own, "alias");
    const char* id_text = own_text(own, "id");
    const int iteration = own_integer(own, "iteration", 0);
    unsigned id = 0;
    std::string_view id_rest(id_text ? id_text : "");
    const bool has_id = id_text && scan_literal(id_rest, "0x") && scan_hex(id_rest, id);

    Found<Pidget> found;
    if (name || has_id) {
        char shown_id[16];
        std::snprintf(shown_id, sizeof shown_id, "0x%04x", id);
        found = find_by_key<Pidget>(
            run, templates,
            [&](const PageTemplate& t) {
                return name ? find_pidget(t, name, iteration) : find_pidget(t, id, iteration);
            },
            "Pidget", name ? "'" + std::string(name) + "'" : std::string(shown_id));
    } else if (!alias) {
        engine_warn(run, "Error on line %d, No name,alias or id given, pidget can't be genereated!\n",
                    current_line(run));
        return;
    } else {
        found = alias_found(templates.find_pidget_alias(alias), &PidgetAlias::pidget);
    }
    if (!found.record)
        engine_abortf(kErrPaperElement, "Error on line %d, Unknown pidget \"%s\" not found!",
                      current_line(run),
                      name    ? name
                      : alias ? alias
                              : id_text);

    const Pidget pidget = *found.record;  // the dictionary may be read again by the graphic
    const std::string& address = found.address;
    draw_pidget_graphic(run, at.x + kMarginPoints, at.y + kMarginPoints, pidget, own_text(own, "graphics"),
                        page_number(address));
    engine_log(run, "- Adding pidget '%s' (0x%04x) from %s pidgetx=%d pidgety=%d width=%d height=%d\n",
               pidget.name.c_str(), pidget.id, address.c_str(), pidget.left, pidget.top, pidget.width,
               pidget.height);
    const PageOrigin origin = checked_page_origin(run, templates, address.c_str());
    place_pattern_area(
        run, margin_within_plane({.page_x = at.x,
                                  .page_y = at.y,
                                  .pat_x = static_cast<std::int64_t>(origin.x) + pidget.left - kMarginSteps,
                                  .pat_y = static_cast<std::int64_t>(origin.y) + pidget.top - kMarginSteps,
                                  .width = static_cast<std::int64_t>(pidget.width) + 2 * kMarginSteps,
                                  .height = static_cast<std::int64_t>(pidget.height) + 2 * kMarginSteps,
                                  .overwrite = true,
                                  .kind = "pidget",
                                  .name = pidget.name}));
}

void pidgetgroup_start(Run& run, AttributeSet& own) {
    if (!page_for_pattern(run, "pidgetgroup")) return;
    TemplateDictionary& templates = templates_of(run);
    const Position at = element_position(run, own);
    const char* name = own_text(own, "name");
    const char* alias = own_text(own, "alias");
    const int iteration = own_integer(own, "iteration", 0);

    Found<PidgetGroup> found;
    if (name) {
        found = find_by_key<PidgetGroup>(
            run, templates, [&](const PageTemplate& t) { return find_group(t, name, iteration); },
            "Pidgetgroup", "'" + std::string(name) + "'");
    } else if (!alias) {
        engine_abortf(kErrPaperElement,
                      "Error on line %d, No name or alias given, pidget can't be genereated!",
                      current_line(run));
    } else {
        found = alias_found(templates.find_group_alias(alias), &PidgetGroupAlias::group);
    }
    if (!found.record)
        engine_abortf(kErrPaperElement, "Error on line %d, Unknown pidgetgroup \"%s\" not found!",
                      current_line(run), name ? name : alias);

    const PidgetGroup group = *found.record;
    const std::string& address = found.address;
    const PageOrigin origin = checked_page_origin(run, templates, address.c_str());
    engine_log(run, "- Adding pidget group '%s' from %s pidgetx=%d pidgety=%d width=%d height=%d\n",
               group.name.c_str(), address.c_str(), group.left, group.top, group.width, group.height);
    place_pattern_area(run, {.page_x = at.x,
                             .page_y = at.y,
                             .pat_x = static_cast<std::int64_t>(origin.x) + group.left,
                             .pat_y = static_cast<std::int64_t>(origin.y) + group.top,
                             .width = group.width,
                             .height = group.height,
                             .overwrite = true,
                             .kind = "pidgetgroup",
                             .name = group.name});
    for (const Pidget& p : group.pidgets)
        record_area_within(run, "pidget", group.name + "/" + p.name, origin.x + p.left, origin.y + p.top,
                           p.width, p.height);
    const char* graphics = own_text(own, "graphics");
    const int page = page_number(address);
    for (const Pidget& p : group.pidgets)
        draw_pidget_graphic(
            run, at.x + (p.left - group.left) * kGridStep,
            at.y + (static_cast<double>(group.top) + group.height - p.top - p.height) * kGridStep, p,
            graphics, page);
}

}  // namespace dotra
