// The document API's address ledger: when the setting LedgerDatabase names one, every document the
// library writes is recorded in it as dotra --ledger records it (docs/ledger.md).
#pragma once

#include <memory>
#include <string>

#include "lib/PageRecorder.h"

namespace talvo {

// The settings under Software\Talvo\KTS\SheetMaker, the user's over the machine's: LedgerDatabase
// (REG_SZ, an SQLite file or a postgresql:// URL; empty: no ledger), LedgerJob (REG_SZ, the job the
// documents print for) and LedgerStrict (REG_DWORD, 1: a page of another job fails the document).
struct LedgerSettings {
    std::string database;
    std::string job;
    bool strict = false;
};
LedgerSettings read_ledger_settings();

// The ledger of one document run, or none.
class DocumentLedger {
  public:
    // Opens the ledger the settings name. Failure: an Error logged, ok() false. A password written into
    // the URL is not used (the registry keeps it in clear): PGPASSWORD or ~/.pgpass give it.
    explicit DocumentLedger(const LedgerSettings& settings);
    ~DocumentLedger();
    bool ok() const { return ok_; }
    // The recorder for the engine run; null without a ledger.
    dotra::PageRecorder* recorder();

  private:
    struct Open;
    std::unique_ptr<Open> open_;
    bool ok_ = true;
};

}  // namespace talvo
