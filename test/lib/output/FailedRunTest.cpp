// A run that fails in any way, also with out-of-memory or an exception that is not the engine's own,
// prints nothing: its print job is cancelled. Allocations of a megabyte or more can be made to fail.
#include <cups/cups.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <string>

#include "lib/EngineError.h"
#include "test/lib/output/PrivateCups.h"
#include "test/support/EngineRun.h"

namespace {

enum class Failure { none, out_of_memory, std_exception, other_exception };
// Read by each allocation of a megabyte or more, on whichever thread makes it, so it is atomic.
std::atomic<Failure> g_large_allocations{Failure::none};

// Smaller requests ignore the switch, so the test framework, CUPS and the throw statements below
// can still allocate while a failure is set.
void* allocate(std::size_t size) {
    if (size >= (1u << 20)) {
        switch (g_large_allocations.load()) {
            case Failure::none: break;
            case Failure::out_of_memory: throw std::bad_alloc();
            case Failure::std_exception: throw std::runtime_error("injected failure");
            case Failure::other_exception: throw 42;
        }
    }
    // malloc(0) may return null, which would look like exhausted memory, so an empty request asks
    // for one byte.
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}

}  // namespace

// These replace the operators for the whole program, engine included. Memory comes from malloc, so
// each delete form has to use free.
void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace dotra {
namespace {

TEST(FailedRun, EveryKindOfFailureCancelsThePrintJob) {
    test::PrivateCups cups(std::vector<test::TestQueue>{{"office", ""}});
    if (!cups.failure().empty()) GTEST_SKIP() << cups.failure();
    test::TempDir dir;
    const std::string input = dir / "in.xml";
    // 2u << 20 is 2097152 characters, twice the threshold in allocate(), so holding the attribute
    // in one string triggers the failure. The file is written while the switch is still at none.
    test::write_file(input, test_support::dotra_document("<page><postscript data=\"" +
                                                         std::string(2u << 20, '%') + "\"/></page>\n"));
    struct Case {
        Failure failure;
        int code;
        const char* text;
    };
    const Case cases[] = {
        {Failure::out_of_memory, -3, "Error: out of memory"},
        {Failure::std_exception, -1, "injected failure"},
        {Failure::other_exception, -1, "Error: unexpected failure"},
    };
    for (const auto& c : cases) {
        g_large_allocations = c.failure;
        const test_support::RunResult r = test_support::run_dotra({"-i", input, "-q", "-1"});
        // Reset before the checks, whose own allocations must not fail.
        g_large_allocations = Failure::none;
        EXPECT_EQ(r.code, c.code) << c.text;
        EXPECT_EQ(engine_error_text(), c.text);
    }

    cups_job_t* jobs = nullptr;
    // Cancelled jobs count as completed, so a list of active jobs would leave them out. Three
    // jobs, one per case, show that each run had created its job before it failed.
    const int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, "office", 0, CUPS_WHICHJOBS_ALL);
    EXPECT_EQ(count, 3) << cupsLastErrorString();
    for (int i = 0; i < count; ++i) EXPECT_EQ(jobs[i].state, IPP_JSTATE_CANCELED) << "job " << jobs[i].id;
    cupsFreeJobs(count, jobs);
}

}  // namespace
}  // namespace dotra
