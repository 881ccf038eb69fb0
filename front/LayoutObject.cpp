/*
 * Implements the rectangle tests and the parent link shared by placed objects. Each test turns
 * both objects into edges, in layout or pattern coordinates as inLayout selects, and compares
 * those. The warning variants call the virtual Intersects and Contains, so an override changes
 * their outcome too.
 */
#include "front/LayoutObject.h"

#include <algorithm>

#include "front/FrontLog.h"
#include "util/Utf16.h"

namespace talvo {

namespace {

// Edges in int64 so that positions near the int32 limits do not wrap.
struct Edges {
    int64_t left, top, right, bottom;
};

// Width and height are common to both coordinate systems; only the starting corner differs. The
// corner is widened to int64 before the size is added, so left 2147483647 plus width 10 stays
// correct.
Edges edges(const LayoutObject& o, bool inLayout) {
    const int64_t left = inLayout ? o.layoutLeft : o.patternLeft;
    const int64_t top = inLayout ? o.layoutTop : o.patternTop;
    return {left, top, left + o.width, top + o.height};
}

}  // namespace

LayoutObject::LayoutObject(int32_t patternTop_, int32_t patternLeft_, int32_t width_, int32_t height_,
                           int32_t layoutTop_, int32_t layoutLeft_, std::u16string name_)
    : patternTop(patternTop_),
      patternLeft(patternLeft_),
      width(width_),
      height(height_),
      layoutTop(layoutTop_),
      layoutLeft(layoutLeft_),
      name(std::move(name_)) {}

// parent_ is left out on purpose and starts as null, so adding a copy to a parent raises no
// warning in SetParent. A new field must be added here and in the assignment by hand.
LayoutObject::LayoutObject(const LayoutObject& other)
    : patternTop(other.patternTop),
      patternLeft(other.patternLeft),
      width(other.width),
      height(other.height),
      layoutTop(other.layoutTop),
      layoutLeft(other.layoutLeft),
      name(other.name) {}

// The target keeps the parent it already had; only geometry and name are taken over.
LayoutObject& LayoutObject::operator=(const LayoutObject& other) {
    patternTop = other.patternTop;
    patternLeft = other.patternLeft;
    width = other.width;
    height = other.height;
    layoutTop = other.layoutTop;
    layoutLeft = other.layoutLeft;
    name = other.name;
    return *this;
}

bool LayoutObject::Intersects(const LayoutObject& other, bool inLayout) const {
    const Edges a = edges(*this, inLayout);
    const Edges b = edges(other, inLayout);
    // The strict comparison excludes shared edges: spans 0 to 10 and 10 to 20 give 10 < 10, which
    // is false. An object of zero width or height therefore overlaps nothing.
    return std::max(a.left, b.left) < std::min(a.right, b.right) &&
           std::max(a.top, b.top) < std::min(a.bottom, b.bottom);
}

bool LayoutObject::Contains(const LayoutObject& other, bool inLayout) const {
    const Edges a = edges(*this, inLayout);
    const Edges b = edges(other, inLayout);
    return b.left >= a.left && b.top >= a.top && b.right <= a.right && b.bottom <= a.bottom;
}

void LayoutObject::SetParent(const LayoutParent* parent) {
    // Only the present parent is looked at, so setting the same parent again, or null, also warns.
    if (parent_)
        log_warning(NarrowName() +
                    " has already been added. It is not correct to add this object several times. You "
                    "should create new instances.");
    parent_ = parent;
}

const LayoutParent* LayoutObject::GetParent() const { return parent_; }

bool LayoutObject::IntersectsInLayout(const LayoutObject& other) const { return Intersects(other, true); }

// Unlike the two checks below, true is the unwanted outcome here.
bool LayoutObject::WarnIfPatternIntersects(const LayoutObject& other) const {
    const bool hit = Intersects(other, false);
    if (hit)
        log_warning("Pattern of \"" + other.NarrowName() + "\" intersects with \"" + NarrowName() + "\"");
    return hit;
}

bool LayoutObject::CheckLayoutInside(const LayoutObject& other) const {
    const bool inside = Contains(other, true);
    if (!inside)
        log_warning("Layout of \"" + other.NarrowName() + "\" is not inside \"" + NarrowName() + "\"");
    return inside;
}

bool LayoutObject::CheckPatternInside(const LayoutObject& other) const {
    const bool inside = Contains(other, false);
    if (!inside)
        log_warning("Pattern of \"" + other.NarrowName() + "\" is not inside \"" + NarrowName() + "\"");
    return inside;
}

std::string LayoutObject::NarrowName() const { return utf16_to_utf8_lossy(name); }

}  // namespace talvo
