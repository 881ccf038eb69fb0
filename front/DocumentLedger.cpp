/*
 * Reads the ledger settings from the registry and opens the ledger they name for one document run.
 * The constructor turns a failure into a log entry and a false ok(), so callers must check ok()
 * before they take a null recorder to mean that no ledger is wanted. The recorder belongs to the
 * DocumentLedger and must not be used after it is gone.
 */
#include "front/DocumentLedger.h"

#include "front/FrontLog.h"
#include "ledger/Ledger.h"
#include "ledger/Location.h"
#include "platform/registry/Hive.h"

namespace talvo {

namespace {

constexpr const char* kSettingsKey = "Software\\Talvo\\KTS\\SheetMaker";

// A REG_SZ setting, the user's over the machine's; empty when neither has it.
std::string read_text(const char* name) {
    using namespace talvo::platform;
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        RegKey key;
        if (RegOpenKeyEx(root, kSettingsKey, KEY_READ, key.out()) != ERROR_SUCCESS) continue;
        std::string value;
        // An empty value that exists under the user's key also ends the search, so it hides the
        // machine's value.
        if (RegQueryString(key.get(), name, &value) == ERROR_SUCCESS) return value;
    }
    return {};
}

bool read_flag(const char* name) {
    using namespace talvo::platform;
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        RegKey key;
        if (RegOpenKeyEx(root, kSettingsKey, KEY_READ, key.out()) != ERROR_SUCCESS) continue;
        DWORD value = 0;
        // The first root that holds the value decides: a user's 0 wins over the machine's 1.
        if (RegQueryDword(key.get(), name, &value) == ERROR_SUCCESS) return value != 0;
    }
    return false;
}

}  // namespace

LedgerSettings read_ledger_settings() {
    return {read_text("LedgerDatabase"), read_text("LedgerJob"), read_flag("LedgerStrict")};
}

// The recorder works on the ledger by reference. Members are destroyed in reverse order, so the
// ledger must stay declared first.
struct DocumentLedger::Open {
    std::unique_ptr<dotra::ledger::Ledger> ledger;
    std::unique_ptr<dotra::ledger::LedgerRecorder> recorder;
};

DocumentLedger::DocumentLedger(const LedgerSettings& settings) {
    if (settings.database.empty()) return;
    std::string where = settings.database;
    if (dotra::ledger::is_postgresql_url(where)) {
        // Just the URL without its password goes on to the open call; an SQLite path is passed on
        // unchanged.
        const dotra::ledger::SplitUrl split = dotra::ledger::split_password(where);
        if (!split.password.empty())
            log_warning(
                "LedgerDatabase holds a password, which is not used: give it in PGPASSWORD or ~/.pgpass");
        where = split.url;
    }
    try {
        auto open = std::make_unique<Open>();
        open->ledger = dotra::ledger::Ledger::open(where);
        open->recorder =
            std::make_unique<dotra::ledger::LedgerRecorder>(*open->ledger, settings.job, settings.strict);
        // Handed over once both parts exist, so an exception from either leaves open_ null.
        open_ = std::move(open);
    } catch (const std::exception& e) {
        log_error(std::string("Address ledger: ") + e.what());
        ok_ = false;
    }
}

// Defined here because unique_ptr needs the complete type Open to delete it.
DocumentLedger::~DocumentLedger() = default;

dotra::PageRecorder* DocumentLedger::recorder() { return open_ ? open_->recorder.get() : nullptr; }

}  // namespace talvo
