// The ledger on a real database: allocation order and uniqueness, release, recording and lookup,
// concurrent writers, and refusing databases that are not ledgers.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <set>
#include <thread>

#include "ledger/Database.h"
#include "ledger/Ledger.h"
#include "ledger/PostgresDatabase.h"
#include "test/ledger/LedgerTestSupport.h"

namespace {

using dotra::PageTemplate;
using dotra::RecordedArea;
using dotra::RecordedPage;
using dotra::TemplateDictionary;
using dotra::ledger::Ledger;
using dotra::ledger::LedgerError;
using dotra::ledger::LookupHit;
using ledger_test::LedgerPlace;

// Segments 1 and 2 use "Small" (pages 700 x 990, two per book); segment 3 uses "Huge", whose pages
// are a quarter of the segment (four pages, the first of which is never given out); segment 0 uses
// "Small" too.
std::shared_ptr<TemplateDictionary> test_templates() {
    auto t = std::make_shared<TemplateDictionary>();
    // Fills in a template and returns a pointer into the dictionary, so a caller can set further
    // fields on the stored entry rather than on a copy.
    auto define = [&](int number, int width, int height, int pages, const char* name) {
        PageTemplate& p = t->template_for_writing(number);
        p.number = number;
        p.width = width;
        p.height = height;
        p.pages = pages;
        p.name = name;
        p.defined = true;
        return &p;
    };
    // The window offset shifts the origin for millimetres: on this template a position is measured
    // from 10 dots right of and 20 dots below the page corner.
    PageTemplate* small = define(1, 700, 990, 2, "Small");
    small->window_left = 10;
    small->window_top = 20;
    // 2^22 is half of a segment's edge of 2^23, so two pages fit across and two down.
    define(2, 1 << 22, 1 << 22, 1, "Huge");
    for (int s : {0, 1, 2}) t->set_segment_entry(s, 1);
    t->set_segment_entry(3, 2);
    return t;
}

constexpr std::int64_t kSegment = std::int64_t{1} << 23;

TEST(LedgerAllocate, GivesPagesInTemplateOrderAcrossJobsAndSegments) {
    LedgerPlace place;
    auto ledger = place.open();
    auto templates = test_templates();
    // Segment 0 and page s.0.0.0 are never given out; along a shelf, book after book.
    EXPECT_EQ(ledger->allocate("a", *templates, "Small", 3),
              (std::vector<std::string>{"1.0.0.1", "1.0.1.0", "1.0.1.1"}));
    EXPECT_EQ(ledger->allocate("b", *templates, "Small", 2),
              (std::vector<std::string>{"1.0.2.0", "1.0.2.1"}));
    EXPECT_EQ(ledger->allocate("a", *templates, "Small", 1), (std::vector<std::string>{"1.0.3.0"}));
    EXPECT_EQ(ledger->allocate_in_segment("c", *templates, 2, 1), (std::vector<std::string>{"2.0.0.1"}));
    // A shelf ends where the next page would leave the segment.
    EXPECT_EQ(ledger->allocate("d", *templates, "Huge", 3),
              (std::vector<std::string>{"3.0.1.0", "3.1.0.0", "3.1.1.0"}));
    // The pages of both calls for "a" are listed together, and those given to "b" in between are
    // absent.
    EXPECT_EQ(ledger->job_addresses("a"),
              (std::vector<std::string>{"1.0.0.1", "1.0.1.0", "1.0.1.1", "1.0.3.0"}));
}

TEST(LedgerAllocate, RefusesWhatCannotBeGiven) {
    LedgerPlace place;
    auto ledger = place.open();
    auto templates = test_templates();
    struct Case {
        const char* what;
        // Held as a callable so that the refused call runs inside the loop's try block and not
        // while the table is built.
        std::function<void()> call;
        const char* message;
    };
    // "Huge" has four pages in its only segment, one of which is held back, so asking for 4 fails
    // although 3 would succeed. The request must fail as a whole rather than hand out the three
    // that are left.
    const Case cases[] = {
        {"a full template", [&] { ledger->allocate("j", *templates, "Huge", 4); }, "has only 3 pages left"},
        {"an unknown template", [&] { ledger->allocate("j", *templates, "Nope", 1); }, "no segment uses"},
        {"segment 0", [&] { ledger->allocate_in_segment("j", *templates, 0, 1); }, "setting pidgets"},
        {"a segment without template", [&] { ledger->allocate_in_segment("j", *templates, 9, 1); },
         "no page template"},
        {"a segment out of range", [&] { ledger->allocate_in_segment("j", *templates, 2304, 1); }, "outside"},
        {"no pages", [&] { ledger->allocate("j", *templates, "Small", 0); }, "at least 1"},
        {"no job name", [&] { ledger->allocate("", *templates, "Small", 1); }, "needs a name"},
    };
    for (const Case& c : cases) {
        try {
            c.call();
            ADD_FAILURE() << c.what << " was allocated";
        } catch (const LedgerError& e) {
            // Only LedgerError is caught; an exception of another type leaves the loop and fails
            // the test.
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.what << ": " << e.what();
        }
    }
    // Nothing of a refused allocation stays behind: the full template still has its three pages.
    EXPECT_EQ(ledger->allocate("j", *templates, "Huge", 3).size(), 3u);
    // The job holds exactly the three pages of the successful call, so the refused calls for the
    // same name added none.
    EXPECT_TRUE(ledger->job_addresses("j").size() == 3);
}

TEST(LedgerAllocate, RefusesASegmentWhosePageSizeChanged) {
    LedgerPlace place;
    auto ledger = place.open();
    auto templates = test_templates();
    ledger->allocate("a", *templates, "Small", 1);
    templates->template_for_writing(1).width = 600;
    EXPECT_THROW(ledger->allocate("a", *templates, "Small", 1), LedgerError);
}

TEST(LedgerAllocate, SkipsAddressesPrintedWithoutAllocation) {
    LedgerPlace place;
    auto ledger = place.open();
    auto templates = test_templates();
    // This page is recorded as printed but was never allocated, as happens when an address is
    // typed by hand. Its address must count as used, or the same page would be given out a second
    // time.
    RecordedPage page{.title = "By hand",
                      .file = "hand.ps",
                      .address = "1.0.0.1",
                      .number = 1,
                      .placed = true,
                      .x = kSegment + 700,
                      .y = 0,
                      .width = 700,
                      .height = 990};
    ledger->record_pages({page});
    EXPECT_EQ(ledger->allocate("a", *templates, "Small", 1), (std::vector<std::string>{"1.0.1.0"}));
}

TEST(LedgerRelease, ReturnsOnlyUnprintedAddressesAndNeverGivesThemAgain) {
    LedgerPlace place;
    auto ledger = place.open();
    auto templates = test_templates();
    ledger->allocate("a", *templates, "Small", 3);  // 1.0.0.1 1.0.1.0 1.0.1.1
    // The record has no position, only an address, and that is enough to mark the allocated page
    // as printed.
    ledger->record_pages({RecordedPage{.title = "T", .file = "a.ps", .address = "1.0.0.1", .number = 1}});
    EXPECT_EQ(ledger->release("a", {"1.0.1.1"}), 1);
    EXPECT_EQ(ledger->release("a"), 1);  // 1.0.1.0; 1.0.0.1 is printed
    EXPECT_EQ(ledger->job_addresses("a"), (std::vector<std::string>{"1.0.0.1"}));
    EXPECT_EQ(ledger->allocate("b", *templates, "Small", 1), (std::vector<std::string>{"1.0.2.0"}));
    EXPECT_THROW(ledger->release("nobody"), LedgerError);
    const auto jobs = ledger->jobs();
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_EQ(jobs[0].name, "a");
    // This counts the addresses still held, not those ever given: 3 given less 2 released is 1.
    // The printed page is part of that 1 and is counted again under printed.
    EXPECT_EQ(jobs[0].allocated, 1);
    EXPECT_EQ(jobs[0].released, 2);
    EXPECT_EQ(jobs[0].printed, 1);
    EXPECT_EQ(jobs[0].first, "1.0.0.1");
}

// A printed page of segment 1 at address 1.0.0.1 with a drawing area and a pidget group of two pidgets.
RecordedPage notebook_page(const std::string& file, const std::string& address = "1.0.0.1") {
    RecordedPage page{.title = "Notebook",
                      .file = file,
                      .address = address,
                      .number = 2,
                      .width_mm = 210,
                      .height_mm = 297,
                      .placed = true,
                      .x = kSegment + 700,
                      .y = 0,
                      .width = 700,
                      .height = 990,
                      .window_left = 10,
                      .window_top = 20};
    // The first four numbers are the area's corner and size in dots, the last two its corner in
    // millimetres.
    page.areas.push_back(RecordedArea{"drawingarea", "notes", kSegment + 710, 20, 600, 700, 0.0, 0.0});
    page.areas.push_back(RecordedArea{"pidgetgroup", "toolbar", kSegment + 710, 800, 200, 60, 0.0, 250.0});
    // The pidget covers X 720 to 769 and Y 805 to 854, wholly inside the group's 710 to 909 and
    // 800 to 859. A point on it therefore hits both areas, and the lookup has to choose.
    page.areas.push_back(RecordedArea{"pidget", "toolbar/Send", kSegment + 720, 805, 50, 50, 3.0, 251.5});
    return page;
}

TEST(LedgerLookup, FindsTheControlElementPageOrAllocationUnderAPosition) {
    LedgerPlace place;
    auto ledger = place.open();
    auto templates = test_templates();
    ledger->allocate("nb", *templates, "Small", 2);  // 1.0.0.1 and 1.0.1.0
    ledger->record_pages({notebook_page("nb.ps")});
    struct Case {
        std::int64_t x, y;
        const char* address;
        const char* kind;
        const char* name;
        double x_mm, y_mm;
        bool printed;
    };
    // Millimetres are counted from the corner of the area that was hit, at 0.3 mm a dot, and added
    // to that area's own millimetre position. For the pidget, X is 3.0 + (730 - 720) * 0.3 = 6.0
    // and Y is 251.5 + (815 - 805) * 0.3 = 254.5. Outside the areas the window offset is the
    // origin, so X = 705 gives (705 - 710) * 0.3 = -1.5.
    const Case cases[] = {
        {kSegment + 710, 20, "1.0.0.1", "drawingarea", "notes", 0.0, 0.0, true},
        {kSegment + 810, 120, "1.0.0.1", "drawingarea", "notes", 30.0, 30.0, true},
        {kSegment + 730, 815, "1.0.0.1", "pidget", "toolbar/Send", 6.0, 254.5, true},  // pidget before group
        {kSegment + 800, 810, "1.0.0.1", "pidgetgroup", "toolbar", 27.0, 253.0, true},
        {kSegment + 705, 10, "1.0.0.1", "", "", -1.5, -3.0, true},  // page, outside elements
        {kSegment + 1400, 5, "1.0.1.0", "", "", 0, 0, false},       // given out only
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        const auto hits = ledger->lookup(c.x, c.y);
        ASSERT_EQ(hits.size(), 1u);
        const LookupHit& h = hits[0];
        EXPECT_EQ(h.address, c.address);
        EXPECT_EQ(h.job, "nb");
        EXPECT_EQ(h.kind, c.kind);
        EXPECT_EQ(h.name, c.name);
        EXPECT_EQ(h.printed, c.printed);
        // A page that was only given out has no document yet, so title, file and millimetres are
        // compared for printed pages alone.
        if (c.printed) {
            EXPECT_EQ(h.title, "Notebook");
            EXPECT_EQ(h.file, "nb.ps");
            EXPECT_EQ(h.page_number, 2);
            EXPECT_NEAR(h.x_mm, c.x_mm, 1e-9);
            EXPECT_NEAR(h.y_mm, c.y_mm, 1e-9);
        }
    }
    // This point lies inside segment 1 but far below the pages in use, so having a template there
    // is not enough for a hit. A negative coordinate also gives an empty result rather than an
    // exception.
    EXPECT_TRUE(ledger->lookup(kSegment + 5000000, 5000000).empty());
    EXPECT_TRUE(ledger->lookup(-1, 5).empty());

    const auto by_address = ledger->lookup("1.0.0.1");
    ASSERT_EQ(by_address.size(), 1u);
    EXPECT_EQ(by_address[0].job, "nb");
    EXPECT_EQ(by_address[0].page_number, 2);
    ASSERT_EQ(ledger->lookup("1.0.1.0").size(), 1u);
    EXPECT_FALSE(ledger->lookup("1.0.1.0")[0].printed);
    // A well-formed address that was neither given out nor printed yields no hits.
    EXPECT_TRUE(ledger->lookup("1.5.0.0").empty());
}

TEST(LedgerLookup, AnotherConnectionsChangesShowAfterRefresh) {
    LedgerPlace place;
    auto reader = place.open();
    auto writer = place.open();
    auto templates = test_templates();
    // Looking before the writer acts makes sure that refresh() has to replace a view the reader
    // has already used, not merely load a first one.
    EXPECT_TRUE(reader->lookup(kSegment + 710, 20).empty());
    writer->allocate("nb", *templates, "Small", 1);
    writer->record_pages({notebook_page("nb.ps")});
    reader->refresh();
    ASSERT_EQ(reader->lookup(kSegment + 710, 20).size(), 1u);
}

TEST(LedgerCheck, WarnsOfAddressesOfOtherJobsReleasedOrPrintedElsewhere) {
    LedgerPlace place;
    auto ledger = place.open();
    auto templates = test_templates();
    ledger->allocate("a", *templates, "Small", 2);  // 1.0.0.1 1.0.1.0
    ledger->release("a", {"1.0.1.0"});
    ledger->record_pages({notebook_page("first.ps", "1.5.0.0")});
    struct Case {
        const char* address;
        const char* job;
        const char* file;
        const char* problem;  // "" when none
        const char* holder;
    };
    // An empty job makes no claim, so a held address brings no warning but its holder is still
    // reported. Naming another job brings one. A released address has no holder, yet using it is
    // still a problem. The wildcard address names no particular page and so conflicts with
    // nothing.
    const Case cases[] = {
        {"1.0.0.1", "a", "x.ps", "", "a"},
        {"1.0.0.1", "", "x.ps", "", "a"},
        {"1.0.0.1", "b", "x.ps", "is held by job 'a'", "a"},
        {"1.0.1.0", "", "x.ps", "was released by job 'a'", ""},
        {"1.5.0.0", "", "second.ps", "was printed before as page 2 of \"Notebook\" (first.ps)", ""},
        {"1.5.0.0", "", "first.ps", "", ""},  // the same document printed again
        {"*.*.*.*", "b", "x.ps", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address + std::string(" job ") + c.job);
        RecordedPage page{.file = c.file, .address = c.address, .number = 1};
        // Conflicts come back as text in the result instead of being thrown, so the caller decides
        // whether they stop the run.
        const auto check = ledger->check_page(page, c.job);
        EXPECT_EQ(check.holder, c.holder);
        if (*c.problem) {
            ASSERT_EQ(check.problems.size(), 1u);
            EXPECT_NE(check.problems[0].find(c.problem), std::string::npos) << check.problems[0];
        } else {
            // The streamed message is evaluated only when the check fails, which means the list is
            // not empty and front() is valid.
            EXPECT_TRUE(check.problems.empty()) << check.problems.front();
        }
    }
}

TEST(LedgerConcurrency, ParallelAllocatorsNeverOverlap) {
    LedgerPlace place;
    place.open();  // the schema exists before the writers start
    auto templates = test_templates();
    constexpr int kThreads = 6, kRounds = 8, kPages = 7;
    std::vector<std::vector<std::string>> given(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // Each thread opens its own connection, so the allocations compete in the database
            // itself and not over a shared object.
            auto ledger = place.open();
            for (int r = 0; r < kRounds; ++r) {
                auto a = ledger->allocate("job" + std::to_string(t), *templates, "Small", kPages);
                // No lock is needed: the outer vector has its full size before the threads start,
                // and each thread touches only its own entry.
                given[t].insert(given[t].end(), a.begin(), a.end());
            }
        });
    // Joining comes first because the results are read without a lock below.
    for (auto& t : threads) t.join();
    std::set<std::string> all;
    for (const auto& g : given) all.insert(g.begin(), g.end());
    // A set drops duplicates, so it reaches 6 * 8 * 7 = 336 entries only if no address was given
    // twice.
    EXPECT_EQ(all.size(), static_cast<std::size_t>(kThreads * kRounds * kPages));
    // Nothing was skipped: the next address follows the last one given.
    auto ledger = place.open();
    // Slot 0 is the page held back, so 336 pages fill slots 1 to 336 and the next is 337. With two
    // pages a book that is book 168, page 1, or 1.0.168.1. The shelf stays 0 because a shelf has
    // room for 8388608 / 700 = 11983 pages.
    const int next = kThreads * kRounds * kPages + 1;  // slot of the next page
    EXPECT_EQ(ledger->allocate("last", *templates, "Small", 1)[0],
              "1.0." + std::to_string(next / 2) + "." + std::to_string(next % 2));
}

TEST(LedgerOpen, RefusesWhatIsNoLedger) {
    LedgerPlace place;
    // On PostgreSQL a foreign table in the database stands for another application's data. The
    // cases after this branch need database files, so the test ends here.
    if (place.postgresql()) {
        auto db = dotra::ledger::open_postgresql(place.where(), "");
        db->run_script("CREATE TABLE customers (id INTEGER)");
        EXPECT_THROW(place.open(), LedgerError);
        return;
    }
    const test_support::TempDir& dir = place.dir();
    const std::string garbage = dir.write("garbage.sqlite", std::string(4096, 'x'));
    const std::string other = dir.file("other.sqlite");
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(other.c_str(), &db), SQLITE_OK);
    sqlite3_exec(db, "CREATE TABLE customers (id INTEGER)", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    const std::string foreign_id = dir.file("foreign.sqlite");
    ASSERT_EQ(sqlite3_open(foreign_id.c_str(), &db), SQLITE_OK);
    // This database has no tables, so only the application id in its header can give it away.
    sqlite3_exec(db, "PRAGMA application_id = 1234", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    // Creates a valid ledger and then adds a migration numbered above those the program knows, as
    // a later program would leave it. Opening it again has to fail rather than work on an unknown
    // schema.
    Ledger::open(dir.file("newer.sqlite"))
        ->database()
        .execute("INSERT INTO schema_migrations VALUES (99, 'future')");
    struct Case {
        std::string path;
        const char* message;
    };
    const Case cases[] = {
        {garbage, "is not a dotra ledger"},      {other, "tables of another application"},
        {foreign_id, "another application"},     {dir.file("newer.sqlite"), "newer than this program's"},
        {dir.path().string(), "is a directory"},
    };
    for (const Case& c : cases) {
        try {
            Ledger::open(c.path);
            ADD_FAILURE() << c.path << " was opened";
        } catch (const LedgerError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
    // With create off, a missing file is an error; with the default options the same call would
    // make a new ledger.
    EXPECT_THROW(Ledger::open(dir.file("missing.sqlite"), {.create = false}), LedgerError);
    // A new ledger (its folder too) is made where none was.
    EXPECT_NO_THROW(Ledger::open(dir.file("new/dir/ledger.sqlite")));
}

}  // namespace
