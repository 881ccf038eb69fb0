/*
 * Hands out page addresses for stamping through two sources behind the same take() call. One walks
 * through a segment with next_address(), the other replays a list that was checked in full when it
 * was read. Both keep their position between calls, so a later take() goes on where the last one
 * stopped. The walk and the list reader share address_fits() as their test of whether a page
 * exists.
 */
#include "stamp/Addresses.h"

#include <fstream>

#include "pattern/TemplateDictionary.h"

namespace dotra::stamp {

namespace {

class CountingSource : public AddressSource {
  public:
    CountingSource(const TemplateDictionary& templates, PageAddress first)
        : templates_(templates), next_(first) {}

    std::vector<PageAddress> take(int count, std::string& error) override {
        std::vector<PageAddress> out;
        for (int i = 0; i < count; ++i) {
            if (ended_ || !address_fits(templates_, next_)) {
                error = "page address " + format_page_address(next_) +
                        (ended_ ? " was the last page of its segment: " : " is no page of its segment: ") +
                        std::to_string(count - i) + " pages left without an address";
                return out;
            }
            out.push_back(next_);
            // next_address() leaves next_ alone when it fails, so the last page handed out is
            // still there for the error text, and ended_ keeps it from being handed out twice.
            ended_ = !next_address(templates_, next_);
        }
        return out;
    }

  private:
    // Held by reference, so the dictionary must outlive the source.
    const TemplateDictionary& templates_;
    PageAddress next_;
    bool ended_ = false;
};

class ListedSource : public AddressSource {
  public:
    explicit ListedSource(std::vector<PageAddress> list) : list_(std::move(list)) {}

    std::vector<PageAddress> take(int count, std::string& error) override {
        std::vector<PageAddress> out;
        for (int i = 0; i < count; ++i) {
            if (used_ == list_.size()) {
                error = "the address list ends after " + std::to_string(list_.size()) + " addresses; " +
                        std::to_string(count - i) + " pages left without an address";
                return out;
            }
            out.push_back(list_[used_++]);
        }
        return out;
    }

  private:
    std::vector<PageAddress> list_;
    std::size_t used_ = 0;
};

const PageTemplate* usable_template(const TemplateDictionary& templates, int segment) {
    if (!is_valid_segment(segment)) return nullptr;
    const PageTemplate* t = templates.find_segment_template(segment);
    return t && is_usable(t->geometry()) ? t : nullptr;
}

}  // namespace

bool address_fits(const TemplateDictionary& templates, const PageAddress& address) {
    const PageTemplate* t = usable_template(templates, address.segment);
    if (!t || address.page >= t->pages) return false;
    // Adding the template's size to the offset tests the far edges; a page that ends exactly at
    // kSegmentSize still fits.
    const AddressPlacement placed = place_address(address, t->geometry());
    return placed.ok() && placed.x_offset + t->width <= kSegmentSize &&
           placed.y_offset + t->height <= kSegmentSize;
}

// Counts up with a carry: in books of 10 pages, page 3 of book 7 is followed by page 4, and page 9
// by page 0 of book 8. The work is done on a copy, so address changes only on success.
bool next_address(const TemplateDictionary& templates, PageAddress& address) {
    PageAddress next = address;
    ++next.page;
    if (!address_fits(templates, next)) {
        next.page = 0;
        ++next.book;
        if (!address_fits(templates, next)) {
            next.book = 0;
            ++next.shelf;
            if (!address_fits(templates, next)) return false;
        }
    }
    address = next;
    return true;
}

std::unique_ptr<AddressSource> counting_addresses(const TemplateDictionary& templates, PageAddress first) {
    return std::make_unique<CountingSource>(templates, first);
}

std::unique_ptr<AddressSource> listed_addresses(const TemplateDictionary& templates, const std::string& path,
                                                std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = "cannot read the address list " + path;
        return nullptr;
    }
    std::vector<PageAddress> list;
    std::string line;
    // The number also rises on skipped lines, so an error names the line's real place in the file.
    for (int number = 1; std::getline(in, line); ++number) {
        const auto first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos || line[first] == '#') continue;
        const auto last = line.find_last_not_of(" \t\r");
        const std::string text = line.substr(first, last - first + 1);
        const std::optional<PageAddress> address = parse_page_address(text.c_str());
        // The text must be exactly what format_page_address() writes, so another spelling that the
        // parser accepts is refused too. One bad line rejects the whole list.
        if (!address || format_page_address(*address) != text || !address_fits(templates, *address)) {
            error = path + ":" + std::to_string(number) + ": \"" + text +
                    "\" is no page address of an existing page";
            return nullptr;
        }
        list.push_back(*address);
    }
    return std::make_unique<ListedSource>(std::move(list));
}

}  // namespace dotra::stamp
