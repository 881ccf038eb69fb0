// The document model's page address (class PageAddress; the engine's four-field address is
// pattern/PageAddress.h): one unsigned 64-bit value with five fields, most significant
// first: leading component (bits 52-63), segment (40-51), shelf (24-39), book (12-23), page (0-11).
// A field whose bits are all ones is unset and reads as -1 ("*" in the text form).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace talvo {

class PageAddress {
  public:
    // All five fields unset.
    PageAddress() = default;

    // Parses "s.sh.b.p" or "l.s.sh.b.p"; "*" (or -1) leaves a field unset and must be followed by
    // wildcards only. Throws InvalidPageAddressException "Invalid page address: <text>" for text that
    // does not parse, and TalvoException "BitArray - bit value overflow" for a number that does not fit
    // its field.
    static PageAddress Parse(std::string_view text);

    int64_t Leading() const;
    int64_t Segment() const;
    int64_t Shelf() const;
    int64_t Book() const;
    int64_t Page() const;
    // Each setter stores -1 as unset and throws the overflow error for a value that does not fit.
    void SetLeading(int64_t value);
    void SetSegment(int64_t value);
    void SetShelf(int64_t value);
    void SetBook(int64_t value);
    void SetPage(int64_t value);

    // "%d.%d.%d.%d" (or five parts when the leading component is not 0), with every -1 shown as "*".
    std::string ToText() const;
    // Segment, shelf, book and page unset; the leading component is not looked at.
    bool FullyUnset() const;
    uint64_t Value() const { return value_; }

    bool operator==(const PageAddress& other) const { return value_ == other.value_; }

  private:
    int64_t Field(int startBit, int stopBit) const;
    void SetField(int startBit, int stopBit, int64_t value);

    uint64_t value_ = ~uint64_t{0};
};

}  // namespace talvo
