/*
 * Carries one stamp through the ledger. LedgerStamp opens the ledger and owns it with a
 * StampRecorder and, for an allocating stamp, a LedgerAddresses, both of which work on that same
 * open ledger. Addresses are allocated through take() first, the engine then reports each page to
 * the recorder, and commit() comes last. The committed_ flag decides at destruction whether
 * anything is given back.
 */
#include "stamp/LedgerStamp.h"

#include <iostream>

namespace dotra::stamp {

// Keeps references to the ledger and the templates, so both must outlive this object.
LedgerAddresses::LedgerAddresses(ledger::Ledger& ledger, const TemplateDictionary& templates, std::string job,
                                 std::string template_name, int segment)
    : ledger_(ledger),
      templates_(templates),
      job_(std::move(job)),
      template_name_(std::move(template_name)),
      segment_(segment) {}

// A failure shows as a list shorter than count with error set, so the caller has to compare the
// sizes. Exceptions from the ledger end here as error text.
std::vector<PageAddress> LedgerAddresses::take(int count, std::string& error) {
    std::vector<PageAddress> out;
    try {
        std::vector<std::string> given = segment_ >= 0
                                             ? ledger_.allocate_in_segment(job_, templates_, segment_, count)
                                             : ledger_.allocate(job_, templates_, template_name_, count);
        // Remembered before any address is parsed, so that a batch refused halfway is still
        // released as a whole.
        taken_.insert(taken_.end(), given.begin(), given.end());
        for (const std::string& text : given) {
            const auto address = parse_page_address(text.c_str());
            if (!address) {
                error = "the ledger gave \"" + text + "\", which is no page address";
                return out;
            }
            out.push_back(*address);
        }
    } catch (const std::exception& e) {
        error = std::string("no addresses from the ledger: ") + e.what();
    }
    return out;
}

StampRecorder::StampRecorder(ledger::Ledger& ledger, std::string job, bool strict, std::string title,
                             std::string file)
    : recorder_(ledger, std::move(job), strict), title_(std::move(title)), file_(std::move(file)) {}

PageRecorder::Verdict StampRecorder::page_finished(const RecordedPage& page) {
    // The page arrives const, so title and file are set on a copy.
    RecordedPage stamped = page;
    stamped.title = title_;
    stamped.file = file_;
    return recorder_.page_finished(stamped);
}

void StampRecorder::document_abandoned() noexcept { recorder_.document_abandoned(); }

void StampRecorder::commit() { recorder_.document_finished(); }

LedgerStamp::LedgerStamp(const std::string& where, const std::string& password, const std::string& job,
                         bool strict, std::string title, std::string file)
    : job_(job) {
    ledger::OpenOptions open;
    open.password = password;
    ledger_ = ledger::Ledger::open(where, open);
    // The recorder is built on *ledger_, so the ledger has to be open by now. Members are
    // destroyed in reverse order, which keeps the ledger alive until the recorder and the
    // addresses are gone.
    recorder_ = std::make_unique<StampRecorder>(*ledger_, job, strict, std::move(title), std::move(file));
}

LedgerStamp::~LedgerStamp() {
    if (committed_) return;
    recorder_->document_abandoned();
    // Without allocate() there is no address source, and addresses that were given by hand are not
    // released.
    if (!addresses_ || addresses_->taken().empty()) return;
    // An exception leaving a destructor would end the program, so a failed release is only
    // reported.
    try {
        ledger_->release(job_, addresses_->taken());
    } catch (const std::exception& e) {
        std::cerr << "dotra-stamp: the addresses allocated for job '" << job_
                  << "' could not be released: " << e.what() << "\n";
    }
}

AddressSource& LedgerStamp::allocate(const TemplateDictionary& templates, const std::string& template_name,
                                     int segment) {
    addresses_ = std::make_unique<LedgerAddresses>(*ledger_, templates, job_, template_name, segment);
    return *addresses_;
}

std::string LedgerStamp::commit() {
    try {
        recorder_->commit();
    } catch (const std::exception& e) {
        return std::string("the pages could not be recorded in the ledger: ") + e.what();
    }
    // Set only after the recorder has returned normally. After a failed commit it stays false, and
    // the destructor still releases the addresses.
    committed_ = true;
    return {};
}

}  // namespace dotra::stamp
