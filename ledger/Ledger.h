// The address ledger: page addresses given out to jobs once only, the pages printed with them, and the
// way back from a pen's position to the job, document, page and element it touched.
//
//     auto ledger = dotra::ledger::Ledger::open("/path/ledger.sqlite");   // or "postgresql://..."
//     std::vector<std::string> pages = ledger->allocate("notebook-7", templates, "A4", 40);
//     for (const LookupHit& hit : ledger->lookup(x, y)) ...
//
// A Ledger is one connection; use one per thread. Every failure is a LedgerError.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ledger/Database.h"
#include "lib/PageRecorder.h"
#include "pattern/TemplateDictionary.h"

namespace dotra::ledger {

class LookupIndex;

struct OpenOptions {
    std::string password = {};  // for a PostgreSQL URL without one (else PGPASSWORD, ~/.pgpass)
    bool create = true;         // create an SQLite file (and its directory) that does not exist
};

struct JobSummary {
    std::string name;
    std::string created;
    std::int64_t allocated = 0;  // addresses the job holds
    std::int64_t released = 0;   // addresses it gave back
    std::int64_t printed = 0;    // pages recorded as printed with its addresses
    std::string first, last;     // its first and last address in page order
};

// One answer of a lookup: the page (and element) a position or address belongs to.
struct LookupHit {
    std::string address;   // the page's address ("" for a page printed without one)
    std::string job;       // the job holding the address ("" when none does)
    std::string state;     // allocated, released, printed ("" when the ledger has no entry)
    bool printed = false;  // a printed page is known: title, file and page_number are set
    std::string title, file;
    int page_number = 0;
    std::string kind, name;     // the element under the position ("" when none)
    bool has_position = false;  // x_mm, y_mm are set
    double x_mm = 0, y_mm = 0;  // the position on the page, from its top-left corner, y downward
};

// What check_page found about a page about to be recorded.
struct PageCheck {
    std::vector<std::string> problems;  // warnings; with strict checking the first is the refusal
    std::string holder;                 // the job that holds the page's address ("" when none)
};

class Ledger {
  public:
    // where: an SQLite file path or a postgresql:// URL. Creates or upgrades the schema; refuses a
    // database of another application or of a newer schema.
    static std::unique_ptr<Ledger> open(const std::string& where, const OpenOptions& options = {});
    ~Ledger();

    // N addresses never given out before, in the template's page order: the segments that use the
    // template in increasing order, in each the shelves from the top, along each shelf book by book.
    // They are recorded for the job (created when new) in one transaction.
    std::vector<std::string> allocate(const std::string& job, const TemplateDictionary& templates,
                                      const std::string& template_name, int count);
    std::vector<std::string> allocate_in_segment(const std::string& job, const TemplateDictionary& templates,
                                                 int segment, int count);
    // Gives back the job's addresses that no printed page uses (all of them when addresses is empty);
    // they are never given out again. Returns how many were released.
    std::int64_t release(const std::string& job, const std::vector<std::string>& addresses = {});

    std::vector<JobSummary> jobs();
    // The addresses a job holds (allocated), in page order.
    std::vector<std::string> job_addresses(const std::string& job);

    // Recording printed pages. job: the job the document prints for ("" when not named).
    PageCheck check_page(const RecordedPage& page, const std::string& job);
    void record_pages(const std::vector<RecordedPage>& pages);

    // A pen position: the elements under it (several when a pidget's pattern is printed on several
    // pages), else the printed page, else the address given out there. Served from memory; the
    // memory follows the database within a second (refresh() at once).
    std::vector<LookupHit> lookup(std::int64_t x, std::int64_t y);
    // An address: its holder and every page printed with it.
    std::vector<LookupHit> lookup(const std::string& address);
    void refresh();

    Database& database() { return *db_; }

  private:
    explicit Ledger(std::unique_ptr<Database> db);
    std::vector<std::string> allocate_segments(const std::string& job, const TemplateDictionary& templates,
                                               const std::vector<int>& segments, int count,
                                               const std::string& what);
    void lock_for_writing();
    std::int64_t job_id(const std::string& job, bool create);
    std::int64_t revision();
    void ensure_index();

    std::unique_ptr<Database> db_;
    std::unique_ptr<LookupIndex> index_;
    std::int64_t index_revision_ = -1;
    std::chrono::steady_clock::time_point checked_{};
};

// The engine's page recorder on a ledger: checks every page as it ends and records the document's
// pages in one transaction when the document is complete.
class LedgerRecorder final : public PageRecorder {
  public:
    // job: the job the documents print for; "" takes the job that holds the first page's address.
    // strict: a page whose address another job holds (or that another document printed) fails the run.
    LedgerRecorder(Ledger& ledger, std::string job, bool strict);
    Verdict page_finished(const RecordedPage& page) override;
    void document_finished() override;
    void document_abandoned() noexcept override;

  private:
    Ledger& ledger_;
    std::string job_;
    std::string document_job_;
    bool strict_;
    std::vector<RecordedPage> pages_;
};

}  // namespace dotra::ledger
