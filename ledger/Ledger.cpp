/*
 * Keeps the record of which page addresses were given to which job and which were printed, and
 * answers what lies at a position or address. Each write runs in one transaction that first bumps
 * the ledger's revision, so it takes effect whole or not at all. Position lookups use an index in
 * memory, rebuilt when that revision has changed; lookups by address text ask the database
 * directly. During a print run the recorder checks each page as it finishes, holds the accepted
 * ones in memory and writes them together when the document ends.
 */
#include "ledger/Ledger.h"

#include <ctime>
#include <filesystem>

#include "ledger/Location.h"
#include "ledger/LookupIndex.h"
#include "ledger/PostgresDatabase.h"
#include "ledger/Schema.h"
#include "ledger/SqliteDatabase.h"

namespace dotra::ledger {

namespace {

// Within this time of the last check a position lookup does not ask the database at all, so new
// writes, even those made through the same Ledger, may show up a second late.
constexpr auto kIndexCheckInterval = std::chrono::seconds(1);
// Segment 0 holds the codes of the setting pidgets (all of it, one shelf of 8192 rows per setting
// shelf): its pages alias with them and are never given out.
constexpr int kFirstSegment = 1;
// Page s.0.0.0 of every segment is where a pidget is taken from when it is printed on a page whose own
// template lacks it: that page is not given out either.
constexpr std::int64_t kFirstSlot = 1;

// UTC in one fixed-width form, so the stored texts sort in time order.
std::string now_text() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buffer;
}

// The address text in its one spelling ("6.0.0.5"), or the text as given when it is no address.
std::string normal_address(const std::string& text) {
    const auto parsed = parse_page_address(text.c_str());
    return parsed ? format_page_address(*parsed) : text;
}

// A segment's pages in page order: slot n lies on shelf n / per_shelf, at place n % per_shelf along
// it, which is book place / pages, page place % pages. Only pages that lie wholly inside the segment
// count.
struct SegmentLayout {
    PageGeometry geometry;
    std::int64_t per_shelf = 0;
    std::int64_t capacity = 0;

    explicit SegmentLayout(const PageGeometry& g) : geometry(g) {
        // An unusable geometry leaves the capacity at 0, which allocate_segments takes as a
        // segment to pass over.
        if (!is_usable(g)) return;
        per_shelf = kSegmentSize / g.width;
        capacity = per_shelf * (kSegmentSize / g.height);
    }
    // Needs a capacity above 0, since it divides by per_shelf. With 10 pages per shelf and 4 per
    // book, slot 27 is shelf 2, place 7, and so book 1, page 3.
    PageAddress address(int segment, std::int64_t slot) const {
        const std::int64_t place = slot % per_shelf;
        return {segment, static_cast<int>(slot / per_shelf), static_cast<int>(place / geometry.pages),
                static_cast<int>(place % geometry.pages)};
    }
};

// Controls are looked up before the areas around them: a pidget before its group, any element before
// its page, a printed page before an address merely given out.
int element_level(const std::string& kind) {
    // A kind not listed here counts as an area. Levels 2 and 3 are the ones refresh gives to
    // printed pages and to bare addresses.
    return kind == "pidget" || kind == "settingpidget" || kind == "colorpidget" || kind == "linepidget" ? 0
                                                                                                        : 1;
}

}  // namespace

Ledger::Ledger(std::unique_ptr<Database> db) : db_(std::move(db)) {}
Ledger::~Ledger() = default;

std::unique_ptr<Ledger> Ledger::open(const std::string& where, const OpenOptions& options) {
    std::unique_ptr<Database> db;
    if (is_postgresql_url(where)) {
        db = open_postgresql(where, options.password);
    } else {
        namespace fs = std::filesystem;
        std::error_code ec;
        const fs::path path(where);
        if (!fs::exists(path, ec)) {
            if (!options.create) throw LedgerError("no ledger at " + where);
            if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
        } else if (fs::is_directory(path, ec)) {
            throw LedgerError(where + " is a directory, not a ledger file");
        }
        try {
            db = open_sqlite(where, options.create);
        } catch (const LedgerError& error) {
            throw LedgerError(where + " is not a dotra ledger (" + error.what() + ")");
        }
    }
    try {
        migrate(*db);
    } catch (const LedgerError&) {
        throw;
    }
    return std::unique_ptr<Ledger>(new Ledger(std::move(db)));
}

// Must be the first statement of each write transaction. On PostgreSQL the update holds the state
// row and so keeps other writers out until the transaction ends; on both databases the new
// revision tells ensure_index that its index is stale. A rollback takes the increment back as
// well.
void Ledger::lock_for_writing() {
    db_->execute("UPDATE ledger_state SET revision = revision + 1 WHERE id = 1");
}

std::int64_t Ledger::revision() {
    return as_int(db_->query("SELECT revision FROM ledger_state WHERE id = 1").at(0).at(0));
}

// With create set, call this only after lock_for_writing: the new number is the highest id plus
// one, and two writers at once could pick the same one. Without create, an unknown name is an
// error.
std::int64_t Ledger::job_id(const std::string& job, bool create) {
    const auto rows = db_->query("SELECT id FROM jobs WHERE name = $1", {job});
    if (!rows.empty()) return as_int(rows[0][0]);
    if (!create) throw LedgerError("no job named '" + job + "' in the ledger");
    const std::int64_t id = as_int(db_->query("SELECT COALESCE(MAX(id), 0) + 1 FROM jobs").at(0).at(0));
    db_->execute("INSERT INTO jobs (id, name, created) VALUES ($1, $2, $3)", {id, job, now_text()});
    return id;
}

std::vector<std::string> Ledger::allocate(const std::string& job, const TemplateDictionary& templates,
                                          const std::string& template_name, int count) {
    std::vector<int> segments;
    // Segments are collected in ascending order, so allocation fills the lowest one first and
    // moves on when it is used up. A segment without a template is passed over.
    for (int s = kFirstSegment; s < kSegmentCount; ++s)
        if (const PageTemplate* t = templates.find_segment_template(s); t && t->name == template_name)
            segments.push_back(s);
    if (segments.empty()) throw LedgerError("no segment uses the template '" + template_name + "'");
    return allocate_segments(job, templates, segments, count, "template '" + template_name + "'");
}

std::vector<std::string> Ledger::allocate_in_segment(const std::string& job,
                                                     const TemplateDictionary& templates, int segment,
                                                     int count) {
    if (!is_valid_segment(segment))
        throw LedgerError("segment " + std::to_string(segment) + " is outside 0..2303");
    // Tested after the range check, so that a negative number gets the message about the range and
    // not this one.
    if (segment < kFirstSegment)
        throw LedgerError("segment 0 holds the codes of the setting pidgets; its pages are not given out");
    // allocate_segments dereferences the template of each segment without a test, so a segment
    // that has none must be stopped here.
    if (!templates.find_segment_template(segment))
        throw LedgerError("segment " + std::to_string(segment) + " has no page template");
    return allocate_segments(job, templates, {segment}, count, "segment " + std::to_string(segment));
}

// Gives all the pages asked for or none. Slots are taken in order from each segment's stored
// cursor; if the segments run out first, the exception rolls back the new addresses, the moved
// cursors and a job created on the way.
std::vector<std::string> Ledger::allocate_segments(const std::string& job,
                                                   const TemplateDictionary& templates,
                                                   const std::vector<int>& segments, int count,
                                                   const std::string& what) {
    if (job.empty()) throw LedgerError("a job needs a name");
    if (count < 1) throw LedgerError("the number of pages must be at least 1");
    std::vector<std::string> given;
    Transaction transaction(*db_, true);
    lock_for_writing();
    const std::int64_t job_number = job_id(job, true);
    for (int segment : segments) {
        // Leaving here keeps a segment that is not needed from getting a cursor row, which would
        // tie it to its present page size.
        if (static_cast<int>(given.size()) == count) break;
        const PageTemplate& t = *templates.find_segment_template(segment);
        const SegmentLayout layout(t.geometry());
        if (layout.capacity == 0) continue;
        std::int64_t slot = kFirstSlot;
        const auto cursor =
            db_->query("SELECT next_slot, width, height, pages FROM segment_cursors WHERE segment = $1",
                       {std::int64_t{segment}});
        if (cursor.empty()) {
            db_->execute(
                "INSERT INTO segment_cursors (segment, next_slot, width, height, pages) VALUES ($1, $2, $3, "
                "$4, $5)",
                {std::int64_t{segment}, slot, std::int64_t{t.width}, std::int64_t{t.height},
                 std::int64_t{t.pages}});
        } else {
            slot = as_int(cursor[0][0]);
            // A slot number means a place only together with the page size. If 10 pages per shelf
            // became 9, slot 27 would move from shelf 2 to shelf 3, and new pages could overlap
            // those already given out, so a changed template is refused.
            if (as_int(cursor[0][1]) != t.width || as_int(cursor[0][2]) != t.height ||
                as_int(cursor[0][3]) != t.pages)
                throw LedgerError("segment " + std::to_string(segment) + " was given out with pages of " +
                                  as_text(cursor[0][1]) + " x " + as_text(cursor[0][2]) + " dots (" +
                                  as_text(cursor[0][3]) + " per book); its template now says " +
                                  std::to_string(t.width) + " x " + std::to_string(t.height) + " (" +
                                  std::to_string(t.pages) + ")");
        }
        // A slot whose address already has a row is used up without adding to given, so the loop
        // may pass more slots than it returns pages.
        for (; slot < layout.capacity && static_cast<int>(given.size()) < count; ++slot) {
            const PageAddress address = layout.address(segment, slot);
            const AddressPlacement placement = place_address(address, t.geometry());
            // The slot is left where it is, so the cursor saved below makes the next call stop at
            // the same place.
            if (!placement.ok()) break;
            const std::string text = format_page_address(address);
            // An address printed without having been given out is skipped.
            if (db_->execute(
                    "INSERT INTO addresses (address, segment, slot, job_id, state, x, y, width, height) "
                    "VALUES ($1, $2, $3, $4, 'allocated', $5, $6, $7, $8) ON CONFLICT (address) DO NOTHING",
                    {text, std::int64_t{segment}, slot, job_number, placement.x, placement.y,
                     std::int64_t{t.width}, std::int64_t{t.height}}) == 1)
                given.push_back(text);
        }
        // The cursor is stored behind the last slot tried. Starting at 1 with 3 pages wanted and
        // slot 2 already printed, slots 1, 3 and 4 are given and 5 is stored. As it never moves
        // back, released addresses are not given out again.
        db_->execute("UPDATE segment_cursors SET next_slot = $1 WHERE segment = $2",
                     {slot, std::int64_t{segment}});
    }
    if (static_cast<int>(given.size()) < count)
        throw LedgerError(what + " has only " + std::to_string(given.size()) + " pages left, " +
                          std::to_string(count) + " were asked for");
    transaction.commit();
    return given;
}

// An empty list releases every unused address of the job, so a caller with nothing to release must
// not call this. The result counts the addresses that really changed state.
std::int64_t Ledger::release(const std::string& job, const std::vector<std::string>& addresses) {
    Transaction transaction(*db_, true);
    lock_for_writing();
    const std::int64_t id = job_id(job, false);
    // Only addresses the job still holds and that have no printed page qualify. One that is
    // unknown, printed or held by another job changes no row and raises no error.
    const std::string unused =
        "UPDATE addresses SET state = 'released' WHERE job_id = $1 AND state = 'allocated' AND NOT EXISTS "
        "(SELECT 1 FROM pages p WHERE p.address = addresses.address)";
    std::int64_t released = 0;
    if (addresses.empty()) {
        released = db_->execute(unused, {id});
    } else {
        // An address listed twice counts once, because the second update no longer finds it
        // allocated.
        for (const std::string& address : addresses)
            released += db_->execute(unused + " AND address = $2", {id, normal_address(address)});
    }
    transaction.commit();
    return released;
}

// Each figure is a subquery of its own, so a job without addresses or pages is still listed, with
// zeros and empty texts. The first and last address are taken over all states, released ones
// included, and a page printed twice counts twice.
std::vector<JobSummary> Ledger::jobs() {
    const auto rows = db_->query(
        "SELECT j.name, j.created, "
        "(SELECT COUNT(*) FROM addresses a WHERE a.job_id = j.id AND a.state = 'allocated'), "
        "(SELECT COUNT(*) FROM addresses a WHERE a.job_id = j.id AND a.state = 'released'), "
        "(SELECT COUNT(*) FROM pages p WHERE p.job_id = j.id), "
        "(SELECT a.address FROM addresses a WHERE a.job_id = j.id ORDER BY a.segment, a.slot LIMIT 1), "
        "(SELECT a.address FROM addresses a WHERE a.job_id = j.id ORDER BY a.segment DESC, a.slot DESC LIMIT "
        "1) "
        "FROM jobs j ORDER BY j.id");
    std::vector<JobSummary> jobs;
    for (const Row& r : rows)
        jobs.push_back({as_text(r[0]), as_text(r[1]), as_int(r[2]), as_int(r[3]), as_int(r[4]), as_text(r[5]),
                        as_text(r[6])});
    return jobs;
}

// Addresses that have been printed are included, since recording a page leaves the state at
// 'allocated'.
std::vector<std::string> Ledger::job_addresses(const std::string& job) {
    const std::int64_t id = job_id(job, false);
    std::vector<std::string> out;
    for (const Row& r : db_->query(
             "SELECT address FROM addresses WHERE job_id = $1 AND state = 'allocated' ORDER BY segment, slot",
             {id}))
        out.push_back(as_text(r[0]));
    return out;
}

// Reads only: it collects what speaks against printing the page and leaves the decision to the
// caller. A page whose address does not parse gets an empty result, without holder or problems.
PageCheck Ledger::check_page(const RecordedPage& page, const std::string& job) {
    PageCheck check;
    const std::string address = normal_address(page.address);
    if (address.empty() || !parse_page_address(address.c_str())) return check;
    const std::string where = "page " + std::to_string(page.number) + " (address " + address + ")";
    const auto held = db_->query(
        "SELECT a.state, COALESCE(j.name, '') FROM addresses a LEFT JOIN jobs j ON j.id = a.job_id WHERE "
        "a.address = $1",
        {address});
    const std::string state = held.empty() ? "" : as_text(held[0][0]);
    const std::string holder = held.empty() ? "" : as_text(held[0][1]);
    // Reported even when no job was named, because LedgerRecorder takes the document's job from
    // it.
    if (state == "allocated") check.holder = holder;
    if (state == "allocated" && !job.empty() && holder != job)
        check.problems.push_back(where + " is held by job '" + holder + "'");
    if (state == "released") check.problems.push_back(where + " was released by job '" + holder + "'");
    // An address held by a job may be printed repeatedly without comment. For the others, earlier
    // prints from the same file are left out, so running one file again is no problem; of the rest
    // only the oldest is named.
    if (state != "allocated") {
        const auto earlier = db_->query(
            "SELECT title, file, page_number FROM pages WHERE address = $1 AND file <> $2 ORDER BY id LIMIT "
            "1",
            {address, page.file});
        if (!earlier.empty())
            check.problems.push_back(where + " was printed before as page " + as_text(earlier[0][2]) +
                                     " of \"" + as_text(earlier[0][0]) + "\" (" + as_text(earlier[0][1]) +
                                     ")");
    }
    return check;
}

// Writes the pages of one document in a single transaction. Each page gets its own row even if its
// address was printed before, so the history of an address is kept.
void Ledger::record_pages(const std::vector<RecordedPage>& pages) {
    if (pages.empty()) return;
    Transaction transaction(*db_, true);
    lock_for_writing();
    // Read once and then counted up locally, which works because the lock taken above keeps other
    // writers from adding pages meanwhile.
    std::int64_t id = as_int(db_->query("SELECT COALESCE(MAX(id), 0) FROM pages").at(0).at(0));
    const std::string recorded = now_text();
    for (const RecordedPage& page : pages) {
        const std::string address = normal_address(page.address);
        Value job;
        const auto held = db_->query("SELECT job_id FROM addresses WHERE address = $1", {address});
        // The job that got the address is stored with the page, even if it has since released it.
        // If the address has no job, the value stays null.
        if (!held.empty() && held[0][0]) {
            job = as_int(held[0][0]);
        } else if (held.empty() && page.placed) {
            // A placed page that was never given out gets an address row of its own, without slot
            // or job. That row is what makes allocate_segments skip the address later.
            const auto parsed = parse_page_address(address.c_str());
            db_->execute(
                "INSERT INTO addresses (address, segment, slot, job_id, state, x, y, width, height) "
                "VALUES ($1, $2, NULL, NULL, 'printed', $3, $4, $5, $6)",
                {address, std::int64_t{parsed->segment}, page.x, page.y, std::int64_t{page.width},
                 std::int64_t{page.height}});
        }
        ++id;
        db_->execute(
            "INSERT INTO pages (id, address, job_id, title, file, page_number, x, y, width, height, "
            "window_left, window_top, width_mm, height_mm, recorded) VALUES ($1, $2, $3, $4, $5, $6, $7, "
            "$8, $9, $10, $11, $12, $13, $14, $15)",
            {id, address, job, page.title, page.file, std::int64_t{page.number}, page.x, page.y,
             std::int64_t{page.placed ? page.width : 0}, std::int64_t{page.placed ? page.height : 0},
             std::int64_t{page.window_left}, std::int64_t{page.window_top}, page.width_mm, page.height_mm,
             recorded});
        // Numbers the areas from 1 in the order given, and refresh reads them back in that order.
        std::int64_t seq = 0;
        for (const RecordedArea& area : page.areas)
            db_->execute(
                "INSERT INTO elements (page_id, seq, kind, name, x, y, width, height, left_mm, top_mm) "
                "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10)",
                {id, ++seq, area.kind, area.name, area.x, area.y, area.width, area.height, area.left_mm,
                 area.top_mm});
    }
    transaction.commit();
}

// Builds a complete new index beside the old one and swaps it in at the end. If a query or the
// commit throws, the old index stays usable with its own revision.
void Ledger::refresh() {
    auto index = std::make_unique<LookupIndex>();
    Transaction transaction(*db_, false);
    // Read before the rows: a write that came in between would leave this number too low and only
    // cause another refresh, whereas reading it last could hide that write.
    const std::int64_t rev = revision();
    struct PageInfo {
        LookupHit hit;
    };
    std::unordered_map<std::int64_t, LookupHit> page_hits;
    // The job now on the address row takes precedence over the one stored when the page was
    // printed.
    for (const Row& r : db_->query("SELECT p.id, p.address, COALESCE(j.name, ''), COALESCE(a.state, ''), "
                                   "p.title, p.file, p.page_number, "
                                   "p.x, p.y, p.width, p.height, p.window_left, p.window_top FROM pages p "
                                   "LEFT JOIN addresses a ON a.address = p.address "
                                   "LEFT JOIN jobs j ON j.id = COALESCE(a.job_id, p.job_id)")) {
        LookupHit hit;
        hit.address = as_text(r[1]);
        hit.job = as_text(r[2]);
        hit.state = as_text(r[3]);
        hit.printed = true;
        hit.title = as_text(r[4]);
        hit.file = as_text(r[5]);
        hit.page_number = static_cast<int>(as_int(r[6]));
        hit.has_position = true;
        const std::int64_t x = as_int(r[7]), y = as_int(r[8]);
        // This must come before the move below, which empties hit. Printed pages pass their corner
        // shifted by the window offset; elements and bare addresses pass their own corner.
        index->add(x, y, as_int(r[9]), as_int(r[10]), 2, x + as_int(r[11]), y + as_int(r[12]), hit);
        page_hits.emplace(as_int(r[0]), std::move(hit));
    }
    for (const Row& r : db_->query("SELECT page_id, kind, name, x, y, width, height, left_mm, top_mm FROM "
                                   "elements ORDER BY page_id, seq")) {
        auto page = page_hits.find(as_int(r[0]));
        if (page == page_hits.end()) continue;
        // An element starts from its page's hit, so it carries the title, file, job and address
        // along with its own kind and name.
        LookupHit hit = page->second;
        hit.kind = as_text(r[1]);
        hit.name = as_text(r[2]);
        hit.x_mm = as_double(r[7]);
        hit.y_mm = as_double(r[8]);
        const std::int64_t x = as_int(r[3]), y = as_int(r[4]);
        const int level = element_level(hit.kind);
        index->add(x, y, as_int(r[5]), as_int(r[6]), level, x, y, std::move(hit));
    }
    // Every address row is entered at level 3, printed or not, so a printed page that has such a
    // row stands in the index at both levels.
    for (const Row& r :
         db_->query("SELECT a.address, a.state, COALESCE(j.name, ''), a.x, a.y, a.width, a.height "
                    "FROM addresses a LEFT JOIN jobs j ON j.id = a.job_id")) {
        LookupHit hit;
        hit.address = as_text(r[0]);
        hit.state = as_text(r[1]);
        hit.job = as_text(r[2]);
        const std::int64_t x = as_int(r[3]), y = as_int(r[4]);
        index->add(x, y, as_int(r[5]), as_int(r[6]), 3, x, y, std::move(hit));
    }
    transaction.commit();
    index_ = std::move(index);
    index_revision_ = rev;
    checked_ = std::chrono::steady_clock::now();
}

// Leaves index_ set for the caller. An unchanged revision only restarts the interval; refresh
// restarts it itself.
void Ledger::ensure_index() {
    const auto now = std::chrono::steady_clock::now();
    if (index_ && now - checked_ < kIndexCheckInterval) return;
    if (!index_ || revision() != index_revision_) {
        refresh();
        return;
    }
    checked_ = now;
}

std::vector<LookupHit> Ledger::lookup(std::int64_t x, std::int64_t y) {
    ensure_index();
    return index_->find(x, y);
}

// Does not use the index, so it also finds pages without a position and sees new writes at once.
// The result has one hit per print, oldest first.
std::vector<LookupHit> Ledger::lookup(const std::string& text) {
    const std::string address = normal_address(text);
    std::vector<LookupHit> hits;
    const auto held = db_->query(
        "SELECT a.state, COALESCE(j.name, '') FROM addresses a LEFT JOIN jobs j ON j.id = a.job_id WHERE "
        "a.address = $1",
        {address});
    LookupHit base;
    base.address = address;
    if (!held.empty()) {
        base.state = as_text(held[0][0]);
        base.job = as_text(held[0][1]);
    }
    for (const Row& r : db_->query("SELECT p.title, p.file, p.page_number, COALESCE(j.name, '') FROM pages p "
                                   "LEFT JOIN jobs j ON j.id = "
                                   "p.job_id WHERE p.address = $1 ORDER BY p.id",
                                   {address})) {
        LookupHit hit = base;
        hit.printed = true;
        hit.title = as_text(r[0]);
        hit.file = as_text(r[1]);
        hit.page_number = static_cast<int>(as_int(r[2]));
        // The job on the address row wins; the job stored with the print only fills the gap.
        if (hit.job.empty()) hit.job = as_text(r[3]);
        hits.push_back(std::move(hit));
    }
    // An address given out but not yet printed yields a single hit without print details. One that
    // is in neither table yields an empty list.
    if (hits.empty() && !held.empty()) hits.push_back(base);
    return hits;
}

// --- the engine's recorder ---

LedgerRecorder::LedgerRecorder(Ledger& ledger, std::string job, bool strict)
    : ledger_(ledger), job_(std::move(job)), document_job_(job_), strict_(strict) {}

// A page with a refusal is not kept for recording. In strict mode the first problem is the
// refusal; otherwise all problems become warnings and the page is accepted.
PageRecorder::Verdict LedgerRecorder::page_finished(const RecordedPage& page) {
    Verdict verdict;
    try {
        PageCheck check = ledger_.check_page(page, document_job_);
        // Without a job name, the first held page settles the job for the rest of the document. If
        // page 1 belongs to job 'a' and page 2 to job 'b', page 2 is reported as held by 'b'.
        if (document_job_.empty() && !check.holder.empty()) document_job_ = check.holder;
        if (strict_ && !check.problems.empty()) {
            verdict.refusal = check.problems.front();
            return verdict;
        }
        verdict.warnings = std::move(check.problems);
    } catch (const LedgerError& error) {
        // A ledger that cannot be read refuses the page in either mode, and the exception does not
        // reach the engine.
        verdict.refusal = error.what();
        return verdict;
    }
    // Nothing is written yet, so an abandoned document leaves no trace in the ledger.
    pages_.push_back(page);
    return verdict;
}

void LedgerRecorder::document_finished() {
    // The pages are moved out and the job reset before anything is written, so the recorder is
    // ready for the next document even if record_pages throws.
    std::vector<RecordedPage> pages = std::move(pages_);
    pages_.clear();
    document_job_ = job_;
    ledger_.record_pages(pages);
}

void LedgerRecorder::document_abandoned() noexcept {
    pages_.clear();
    // Drops a job adopted from the pages, so that it does not carry over to the next document.
    document_job_ = job_;
}

}  // namespace dotra::ledger
