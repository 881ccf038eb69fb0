/*
 * Admits a page to the document only after checking that a pattern space is set, that the page
 * fits its continuous window and that its address is still free, and logs a warning and returns
 * null otherwise.
 */
#include "front/TalvoDoc.h"

#include "front/FrontLog.h"
#include "front/PatternSpace.h"

namespace talvo {

DocPage* TalvoDoc::AddPage(const DocPage& page) {
    const std::string address = page.address.ToText();
    if (!space_) {
        log_warning("No pattern space is set for this document. Page " + address + " can not be added.");
        return nullptr;
    }
    if (!space_->ContinuousWindow().CheckPatternInside(page)) {
        log_warning("Page " + address + " was to large for this template.");
        return nullptr;
    }
    // Pages with a fully unset address are exempt from the duplicate test, so a document can hold
    // several of them.
    if (!page.address.FullyUnset()) {
        for (const auto& existing : pages_) {
            if (existing->address == page.address) {
                log_warning("Page with pageaddress " + address + " already exists.");
                return nullptr;
            }
        }
    }
    log_trace("Adding page " + address);
    // Each page has its own allocation, so handles given out earlier stay valid when the vector
    // grows.
    pages_.push_back(std::make_unique<DocPage>(page));
    // Set on the stored copy, not on the argument; Page_AddText finds the document's text colour
    // through it.
    pages_.back()->SetParent(this);
    return pages_.back().get();
}

}  // namespace talvo
