// dotra-stamp and the address ledger (docs/ledger.md): page addresses allocated for a job, and the
// stamped pages recorded as printed. Nothing is recorded before the stamped file is complete; a stamp
// that fails gives the addresses it allocated back (they are released, never given out again, so a
// file written in the meantime by hand can never share them with another job).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ledger/Ledger.h"
#include "lib/PageRecorder.h"
#include "stamp/Addresses.h"

namespace dotra::stamp {

// The addresses allocated for job: in the segments that use template_name, or in segment when it is
// not negative.
class LedgerAddresses final : public AddressSource {
  public:
    LedgerAddresses(ledger::Ledger& ledger, const TemplateDictionary& templates, std::string job,
                    std::string template_name, int segment);
    std::vector<PageAddress> take(int count, std::string& error) override;
    // The addresses taken so far, as the ledger wrote them.
    const std::vector<std::string>& taken() const { return taken_; }

  private:
    ledger::Ledger& ledger_;
    const TemplateDictionary& templates_;
    std::string job_, template_name_;
    int segment_;
    std::vector<std::string> taken_;
};

// The engine's pages of the pattern layer as pages of the stamped file: under its title and output
// path, checked against the ledger as the engine ends them, recorded by commit() only.
class StampRecorder final : public PageRecorder {
  public:
    StampRecorder(ledger::Ledger& ledger, std::string job, bool strict, std::string title, std::string file);
    Verdict page_finished(const RecordedPage& page) override;
    void document_finished() override {}  // the layer is done; the stamped file is not yet
    void document_abandoned() noexcept override;
    // Records the pages (one transaction). Throws LedgerError.
    void commit();

  private:
    ledger::LedgerRecorder recorder_;
    std::string title_, file_;
};

// The ledger part of one stamp: opened before the addresses are taken, committed when the stamped file
// is complete. Destroyed uncommitted, it records nothing and releases what it allocated.
class LedgerStamp {
  public:
    // job: the job the stamp allocates for or prints for ("" takes the holder of the first page's
    // address). Throws LedgerError when the ledger cannot be opened.
    LedgerStamp(const std::string& where, const std::string& password, const std::string& job, bool strict,
                std::string title, std::string file);
    ~LedgerStamp();
    LedgerStamp(const LedgerStamp&) = delete;
    LedgerStamp& operator=(const LedgerStamp&) = delete;

    // The source of the addresses of an allocating stamp (owned here; at most one).
    AddressSource& allocate(const TemplateDictionary& templates, const std::string& template_name,
                            int segment);
    PageRecorder& recorder() { return *recorder_; }
    // Records the stamped pages; the error text, empty on success (then nothing is released).
    std::string commit();

  private:
    std::unique_ptr<ledger::Ledger> ledger_;
    std::unique_ptr<StampRecorder> recorder_;
    std::unique_ptr<LedgerAddresses> addresses_;
    std::string job_;
    bool committed_ = false;
};

}  // namespace dotra::stamp
