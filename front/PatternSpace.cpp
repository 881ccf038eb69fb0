/*
 * Reads the DOM of a pattern space description into the template's own figures, its continuous
 * window and two lists of pidget groups. OnSpaceDefinition passes each page template to
 * OnPageTemplate, which sends the children on to ReadWindow or ReadPidgetGroup in document order.
 * That order matters: a group is sorted by the window read so far, so the window has to come
 * before the groups. Groups from several templates add up, while the template figures and the
 * window are overwritten.
 */
#include "front/PatternSpace.h"

#include "front/FrontLog.h"
#include "front/XercesText.h"
#include "util/StringPackage.h"

namespace talvo {

using namespace xercesc;

namespace {

// Pattern position and size of a template object from its top/left/width/height attributes.
void read_rectangle(const NarrowAttributes& a, LayoutObject& o) {
    o.patternTop = attribute_number(a, "top");
    o.patternLeft = attribute_number(a, "left");
    o.width = attribute_number(a, "width");
    o.height = attribute_number(a, "height");
}

// Compares without regard to case, so "Settings" and "SETTINGS" match as well.
bool is_settings(const std::string& name) {
    return equals_ignoring_case(xml_from_narrow(name).c_str(), u"settings");
}

}  // namespace

void PatternSpace::OnSpaceDefinition(const DOMElement* element) {
    ForEachChildElement(element, [this](const DOMElement* child) {
        if (IsNamed(child, u"pagetemplate")) OnPageTemplate(child);
    });
}

void PatternSpace::OnPageTemplate(const DOMElement* element) {
    NarrowAttributes a;
    if (ReadAttributes(element, a) > 0) {
        // Leaves before any field is set and before the children are visited, so a settings
        // template neither replaces the real template's figures nor adds groups.
        if (is_settings(attribute_text(a, "name"))) return;
        templateId_ = attribute_number(a, "id");
        templateName_ = attribute_text(a, "name");
        templateWidth_ = attribute_number(a, "width");
        templateHeight_ = attribute_number(a, "height");
        log_trace("Template Id=" + attribute_text(a, "id"));
        log_trace("Template name=" + attribute_text(a, "name"));
        log_trace("Template width=" + attribute_text(a, "width"));
        log_trace("Template height=" + attribute_text(a, "height"));
    }
    // Runs even when the template had no attributes; the template fields then keep their earlier
    // values.
    ForEachChildElement(element, [this](const DOMElement* child) {
        if (IsNamed(child, u"continuouswindow"))
            ReadWindow(child);
        else if (IsNamed(child, u"pidgetgroup"))
            ReadPidgetGroup(child);
    });
}

void PatternSpace::ReadWindow(const DOMElement* element) {
    NarrowAttributes a;
    if (ReadAttributes(element, a) == 0) return;
    // Starts from a fresh object, so nothing of an earlier window survives in fields that are not
    // set here.
    window_ = LayoutObject();
    window_.name = u"continuouswindow";
    read_rectangle(a, window_);
    log_trace(StringPackage::format("Continuous window top=%u", static_cast<unsigned>(window_.patternTop)));
    log_trace(StringPackage::format("Continuous window left=%u", static_cast<unsigned>(window_.patternLeft)));
    log_trace(StringPackage::format("Continuous window width=%u", static_cast<unsigned>(window_.width)));
    log_trace(StringPackage::format("Continuous window height=%u", static_cast<unsigned>(window_.height)));
}

void PatternSpace::ReadPidgetGroup(const DOMElement* element) {
    NarrowAttributes a;
    if (ReadAttributes(element, a) == 0) return;
    auto group = std::make_unique<TemplatePidgetGroup>();
    read_rectangle(a, *group);
    group->name = xml_from_narrow(attribute_text(a, "name"));
    log_trace(StringPackage::format("Creating pidgetgroup \"%s\". Layout=%d,%d Pattern=%d,%d  (%d,%d)",
                                    group->NarrowName().c_str(), 0, 0, group->patternTop, group->patternLeft,
                                    group->width, group->height));

    bool unsupported = false;
    // Finds pidgets at any depth below the group, not just direct children. The list holds
    // elements only, which is what makes the static_cast in the loop valid.
    const DOMNodeList* pidgets = element->getElementsByTagName(u"pidget");
    for (XMLSize_t i = 0; pidgets && i < pidgets->getLength(); ++i) {
        NarrowAttributes p;
        if (ReadAttributes(static_cast<const DOMElement*>(pidgets->item(i)), p) == 0) continue;
        TemplatePidget pidget;
        read_rectangle(p, pidget);
        pidget.name = xml_from_narrow(attribute_text(p, "name"));
        pidget.id = attribute_text(p, "id");
        log_trace(StringPackage::format("Creating pidget \"%s\"(%s) (%d,%d,%d,%d)",
                                        pidget.NarrowName().c_str(), pidget.id.c_str(), pidget.patternTop,
                                        pidget.patternLeft, pidget.width, pidget.height));
        // A substring test on the id text: "0x31" and "0x031" both match. One match marks the
        // whole group, not just this pidget.
        if (pidget.id.find("0x3") != std::string::npos || pidget.id.find("0x03") != std::string::npos)
            unsupported = true;
        group->pidgets.push_back(pidget);
    }

    // Compares the group's top left corner with the window's right and bottom edges, edges
    // included. With a window at left 100 and width 500, a group at left 600 passes and one at 601
    // does not; the top must pass too. The sums are made in 64 bits so that they cannot overflow
    // int32_t. This test comes first, so a continuous group is kept even if it holds unsupported
    // pidgets.
    if (int64_t{group->patternLeft} <= int64_t{window_.patternLeft} + window_.width &&
        int64_t{group->patternTop} <= int64_t{window_.patternTop} + window_.height) {
        log_info(
            StringPackage::format("Found continuous pidgetgroup '%s'. Not adding it to available pidgets",
                                  group->NarrowName().c_str()));
        continuous_.push_back(std::move(group));
    } else if (unsupported) {
        log_trace("ICR pidgets not supported. Skipping it.");
    } else {
        // Counted before the group joins the list, so it does not count itself: the first of a
        // name gets 0, the next 1.
        group->iteration = SameNamedGroups(group->name);
        available_.push_back(std::move(group));
    }
}

// Looks through both lists, so a continuous group raises the number of a later available group of
// the same name. Skipped groups are in neither list and do not count.
int PatternSpace::SameNamedGroups(const std::u16string& name) const {
    int count = 0;
    for (const auto* list : {&continuous_, &available_})
        for (const auto& g : *list)
            if (g->name == name) ++count;
    return count;
}

}  // namespace talvo
