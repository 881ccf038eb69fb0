/*
 * Converts page addresses between dotted text and one packed 64-bit value. Parse splits the text,
 * checks each part and the wildcard order, and then stores the numbers through the setters; ToText
 * reads them back through the getters. Both directions end in Field and SetField, which work on
 * the bit ranges below, so the layout is defined in one place.
 */
#include "front/DocAddress.h"

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "front/FrontErrors.h"

namespace talvo {

namespace {

// Both bit numbers are inclusive, counted from the least significant bit: 0 to 11 is a field of 12
// bits.
struct FieldBits {
    int start, stop;
};
constexpr FieldBits kLeading{52, 63};
constexpr FieldBits kSegment{40, 51};
constexpr FieldBits kShelf{24, 39};
constexpr FieldBits kBook{12, 23};
constexpr FieldBits kPage{0, 11};

// Empty parts are kept, so "1..2" gives three parts and an empty text gives one; read_number
// refuses them later. The parts are views into text and must not outlive it.
std::vector<std::string_view> split_at_dots(std::string_view text) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (;;) {
        const size_t dot = text.find('.', start);
        parts.push_back(text.substr(start, dot == std::string_view::npos ? dot : dot - start));
        if (dot == std::string_view::npos) return parts;
        start = dot + 1;
    }
}

// A decimal number that prints back exactly as written: no blanks, sign "+", or leading zeros.
bool read_number(std::string_view part, long& value) {
    // Twenty characters hold the longest 64-bit number, 19 digits and a minus sign.
    if (part.empty() || part.size() > 20) return false;
    const std::string text(part);
    // strtol reports overflow through errno but does not clear it on success, so an old error
    // would be mistaken for a new one.
    errno = 0;
    char* end = nullptr;
    value = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0') return false;
    return std::to_string(value) == text;
}

void replace_all(std::string& text, std::string_view what, std::string_view with) {
    // The search goes on behind the inserted text, so a replacement that contains the searched
    // text cannot loop forever.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
}

}  // namespace

PageAddress PageAddress::Parse(std::string_view text) {
    const auto invalid = [&] { throw_invalid_page_address(std::string(text)); };
    const std::vector<std::string_view> parts = split_at_dots(text);
    if (parts.size() != 4 && parts.size() != 5) invalid();
    std::vector<long> values;
    bool wildcard = false;
    for (std::string_view part : parts) {
        long value = -1;
        if (part != "*" && !read_number(part, value)) invalid();
        // "-1" leaves a field unset exactly like "*", so it opens the wildcard tail too.
        if (value == -1)
            wildcard = true;
        else if (wildcard)
            invalid();
        values.push_back(value);
    }
    PageAddress address;
    size_t i = 0;
    // With four parts the leading component becomes 0, not unset, which is why ToText leaves it
    // out again.
    address.SetLeading(parts.size() == 5 ? values[i++] : 0);
    address.SetSegment(values[i++]);
    address.SetShelf(values[i++]);
    address.SetBook(values[i++]);
    address.SetPage(values[i++]);
    return address;
}

int64_t PageAddress::Leading() const { return Field(kLeading.start, kLeading.stop); }
int64_t PageAddress::Segment() const { return Field(kSegment.start, kSegment.stop); }
int64_t PageAddress::Shelf() const { return Field(kShelf.start, kShelf.stop); }
int64_t PageAddress::Book() const { return Field(kBook.start, kBook.stop); }
int64_t PageAddress::Page() const { return Field(kPage.start, kPage.stop); }
void PageAddress::SetLeading(int64_t v) { SetField(kLeading.start, kLeading.stop, v); }
void PageAddress::SetSegment(int64_t v) { SetField(kSegment.start, kSegment.stop, v); }
void PageAddress::SetShelf(int64_t v) { SetField(kShelf.start, kShelf.stop, v); }
void PageAddress::SetBook(int64_t v) { SetField(kBook.start, kBook.stop, v); }
void PageAddress::SetPage(int64_t v) { SetField(kPage.start, kPage.stop, v); }

std::string PageAddress::ToText() const {
    std::string text;
    if (Leading() != 0) text = std::to_string(Leading()) + ".";
    text += std::to_string(Segment()) + "." + std::to_string(Shelf()) + "." + std::to_string(Book()) + "." +
            std::to_string(Page());
    // Set fields are not negative, so "-1" can only stem from an unset one: 5.-1.-1.-1 becomes
    // 5.*.*.*.
    replace_all(text, "-1", "*");
    return text;
}

bool PageAddress::FullyUnset() const {
    // Parsing "*.*.*.*" gives leading 0 while a default address has it unset, so the two differ
    // under == but both pass here.
    return Segment() == -1 && Shelf() == -1 && Book() == -1 && Page() == -1;
}

int64_t PageAddress::Field(int startBit, int stopBit) const {
    // A shift by 64 is undefined, so the full width has its own case. For the page field the mask
    // is (1 << 12) - 1 = 4095.
    const uint64_t mask =
        stopBit - startBit == 63 ? ~uint64_t{0} : (uint64_t{1} << (stopBit - startBit + 1)) - 1;
    const uint64_t field = (value_ >> startBit) & mask;
    // All ones means unset, so the largest page number that can be read back is 4094.
    return field == mask ? -1 : static_cast<int64_t>(field);
}

void PageAddress::SetField(int startBit, int stopBit, int64_t value) {
    // The cast turns -1 into 64 one bits, the pattern for unset.
    value_ = set_bit_field(value_, startBit, stopBit, static_cast<uint64_t>(value));
}

}  // namespace talvo
