/*
 * Looks up the centre of each decoded area that is not a strip in the address ledger and writes
 * one line per distinct hit, with its page, file and job.
 */
#include "verify/LedgerNames.h"

#include <set>

#include "ledger/Ledger.h"

namespace dotra::verify {

void write_ledger_names(std::ostream& out, ledger::Ledger& ledger, const PageReport& page) {
    std::set<std::string> written;
    bool any_area = false;
    for (const AreaReport& area : page.areas) {
        if (area.strip || !area.decodes) continue;
        any_area = true;
        for (const ledger::LookupHit& hit : ledger.lookup((area.x0 + area.x1) / 2, (area.y0 + area.y1) / 2)) {
            std::string line =
                "  ledger: " + (hit.address.empty() ? std::string("(no address)") : hit.address);
            if (hit.printed)
                line += " is page " + std::to_string(hit.page_number) + " of \"" + hit.title + "\" (" +
                        hit.file + ")";
            else
                line += " was given out, not printed";
            if (!hit.job.empty()) line += ", job '" + hit.job + "'";
            // Neighbouring areas can give the same line, so the set lets only the first one
            // through.
            if (written.insert(line).second) out << line << "\n";
        }
    }
    // Stays silent when no area qualified for a lookup.
    if (any_area && written.empty()) out << "  ledger: nothing recorded for this page\n";
}

}  // namespace dotra::verify
