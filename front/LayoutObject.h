// Every placed object of a document: a rectangle with a layout position on its page and a position in
// the pattern plane, all in dots.
#pragma once

#include <cstdint>
#include <string>

namespace talvo {

// What holds placed objects: a document holds pages, a page holds drawing areas.
class LayoutParent {
  public:
    virtual ~LayoutParent() = default;
};

class LayoutObject {
  public:
    LayoutObject() = default;
    LayoutObject(int32_t patternTop, int32_t patternLeft, int32_t width, int32_t height, int32_t layoutTop,
                 int32_t layoutLeft, std::u16string name = {});
    // A copy is a new object: it keeps the geometry and the name, not the parent.
    LayoutObject(const LayoutObject& other);
    LayoutObject& operator=(const LayoutObject& other);

    // Overlap with positive area; touching edges do not overlap.
    virtual bool Intersects(const LayoutObject& other, bool inLayout) const;
    // other lies within this rectangle (edges may coincide).
    virtual bool Contains(const LayoutObject& other, bool inLayout) const;
    virtual ~LayoutObject() = default;
    // Warns when the object already has a parent; the parent is replaced either way.
    virtual void SetParent(const LayoutParent* parent);
    virtual const LayoutParent* GetParent() const;
    virtual bool IntersectsInLayout(const LayoutObject& other) const;
    // The tests below log a Warning when they fail (or, for the first, when it succeeds).
    virtual bool WarnIfPatternIntersects(const LayoutObject& other) const;
    virtual bool CheckLayoutInside(const LayoutObject& other) const;
    virtual bool CheckPatternInside(const LayoutObject& other) const;

    int32_t patternTop = 0;
    int32_t patternLeft = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t layoutTop = 0;
    int32_t layoutLeft = 0;
    std::u16string name;

    std::string NarrowName() const;

  private:
    const LayoutParent* parent_ = nullptr;
};

}  // namespace talvo
