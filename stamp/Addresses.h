// Where the pages of a stamped document get their page addresses: counted on from a first address in
// the order of the template's layout, or read from a list. Other sources (an allocation from a ledger
// of printed addresses) plug in through the same interface.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "pattern/PageAddress.h"

namespace dotra {
class TemplateDictionary;
}

namespace dotra::stamp {

class AddressSource {
  public:
    virtual ~AddressSource() = default;
    // The addresses of the next count pages, in page order; fewer (and error set) when the source cannot
    // give them all.
    virtual std::vector<PageAddress> take(int count, std::string& error) = 0;
};

// The address after address in its segment: the next page of the book, then the first page of the
// next book along the shelf, then the first page of the next shelf. Only pages that lie wholly inside
// the segment count; false at the end of the segment (or for a segment without a usable template).
bool next_address(const TemplateDictionary& templates, PageAddress& address);

// Whether the page of the address exists: its segment has a usable template and the page lies wholly
// inside the segment.
bool address_fits(const TemplateDictionary& templates, const PageAddress& address);

// first, then the addresses that follow it.
std::unique_ptr<AddressSource> counting_addresses(const TemplateDictionary& templates, PageAddress first);

// One address a line ("segment.shelf.book.page"; blank lines and lines starting with '#' are skipped).
// Nothing (and error set) when the file cannot be read or holds a line that is no address of an
// existing page.
std::unique_ptr<AddressSource> listed_addresses(const TemplateDictionary& templates, const std::string& path,
                                                std::string& error);

}  // namespace dotra::stamp
