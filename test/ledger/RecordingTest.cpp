// The engine's pages recorded in the ledger: what dotra --ledger does, in-process.
#include <gtest/gtest.h>

#include "ledger/Ledger.h"
#include "lib/dotra.h"
#include "lib/dotra/Dotra.h"
#include "test/ledger/LedgerTestSupport.h"
#include "test/support/Capture.h"
#include "test/support/EngineRun.h"

namespace {

using dotra::ledger::Ledger;
using dotra::ledger::LedgerRecorder;

// Two A4 pages (segment 1 of the installed templates): a drawing area on each, the toolbar pidget
// group and a setting pidget on the first.
std::string two_pages(const std::string& first, const std::string& second) {
    return test_support::dotra_document(
        "<page pageaddr=\"" + first +
        "\" width=\"210mm\" height=\"297mm\">"
        "<drawingarea x=\"0mm\" y=\"81mm\" width=\"210mm\" height=\"216mm\" name=\"notes\"/>"
        "<pidgetgroup name=\"toolbar\" x=\"4.8mm\" y=\"36mm\" graphics=\"no\"/>"
        "<settingpidget x=\"150mm\" y=\"10mm\" settingid=\"5\" shelf=\"3\" graphics=\"no\"/>"
        "</page><page pageaddr=\"" +
        second +
        "\" width=\"210mm\" height=\"297mm\">"
        "<drawingarea x=\"0mm\" y=\"81mm\" width=\"210mm\" height=\"216mm\"/></page>");
}

struct Printed {
    int code;
    std::string err;
};

Printed print(Ledger& ledger, const test_support::TempDir& dir, const std::string& xml,
              const std::string& job, bool strict, const std::string& output = "out.ps") {
    const std::string in = dir.write("in.xml", xml);
    const std::string out = dir.file(output);
    std::vector<std::string> args = {"dotra", "-i", in, "-o", out, "-q"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::string home = "DOTRAHOME=" + test_support::source_home();
    char* envp[] = {home.data(), nullptr};
    LedgerRecorder recorder(ledger, job, strict);
    Printed p{};
    p.err = test_support::capture_output([&] {
                p.code =
                    dotra::dotra_main_recorded(static_cast<int>(args.size()), argv.data(), envp, &recorder);
            }).err;
    return p;
}

TEST(LedgerRecording, RecordsEveryPageWithItsAreasAndControls) {
    ledger_test::LedgerPlace place;
    auto ledger = place.open();
    const auto addresses = ledger->allocate("nb", *ledger_test::installed_templates(), "A4", 2);
    ASSERT_EQ(addresses, (std::vector<std::string>{"1.0.0.1", "1.0.1.0"}));
    const Printed p = print(*ledger, place.dir(), two_pages("1.0.0.1", "1.0.1.0"), "", false);
    ASSERT_EQ(p.code, 0) << p.err;
    EXPECT_EQ(p.err, "");

    const std::int64_t page_x = (std::int64_t{1} << 23) + 700;  // origin of 1.0.0.1
    auto hits = ledger->lookup(page_x + 100, 200);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].job, "nb");
    EXPECT_EQ(hits[0].page_number, 1);
    EXPECT_EQ(hits[0].kind, "drawingarea");
    EXPECT_EQ(hits[0].name, "notes");
    EXPECT_EQ(hits[0].file, place.dir().file("out.ps"));
    EXPECT_NEAR(hits[0].x_mm, 30.0, 0.31);
    EXPECT_NEAR(hits[0].y_mm, 59.4, 0.01);  // row 0 of the dot buffer lies 0.3 mm above the page

    // The toolbar's first pidget, ButtonSend: 20, 689, 90 x 50 on the page.
    hits = ledger->lookup(page_x + 30, 700);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].kind, "pidget");
    EXPECT_EQ(hits[0].name, "toolbar/ButtonSend");

    // The setting pidget: setting 5 on shelf 3, size 0 (patx 5 * 254 + 32, paty 3 * 8192 + 32 + 33).
    hits = ledger->lookup(5 * 254 + 32 + 10, 3 * 8192 + 32 + 33 + 10);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].kind, "settingpidget");
    EXPECT_EQ(hits[0].name, "setting 5 shelf 3");
    EXPECT_NEAR(hits[0].x_mm, 150.0 + 3.0, 0.31);

    EXPECT_EQ(ledger->lookup("1.0.1.0").at(0).page_number, 2);
    EXPECT_EQ(ledger->jobs().at(0).printed, 2);
}

TEST(LedgerRecording, AnotherJobsAddressWarnsOrWithStrictFailsTheRun) {
    ledger_test::LedgerPlace place;
    auto ledger = place.open();
    auto templates = ledger_test::installed_templates();
    ledger->allocate("first", *templates, "A4", 1);   // 1.0.0.1
    ledger->allocate("second", *templates, "A4", 1);  // 1.0.1.0

    Printed p = print(*ledger, place.dir(), two_pages("1.0.0.1", "1.0.1.0"), "", true);
    EXPECT_EQ(p.code, -23) << p.err;
    EXPECT_NE(dotra::engine_error_text().find("page 2 (address 1.0.1.0) is held by job 'second'"),
              std::string::npos)
        << dotra::engine_error_text();
    EXPECT_TRUE(ledger->lookup("1.0.0.1").at(0).printed == false);  // nothing of the failed run is recorded

    p = print(*ledger, place.dir(), two_pages("1.0.0.1", "1.0.1.0"), "", false);
    EXPECT_EQ(p.code, 0);
    EXPECT_EQ(p.err, "Warning: page 2 (address 1.0.1.0) is held by job 'second'\n");
    EXPECT_TRUE(ledger->lookup("1.0.0.1").at(0).printed);

    // An address written in another form than the pen reads it (1.0.0.2 is the place of 1.0.1.0): the
    // ledger knows it as the address it aliases.
    p = print(*ledger, place.dir(), two_pages("1.0.0.1", "1.0.0.2"), "first", false, "alias.ps");
    EXPECT_EQ(p.code, 0);
    EXPECT_NE(p.err.find("page 2 (address 1.0.1.0) is held by job 'second'"), std::string::npos) << p.err;

    // A named job: both pages belong to others.
    p = print(*ledger, place.dir(), two_pages("1.0.0.1", "1.0.1.0"), "third", false, "again.ps");
    EXPECT_EQ(p.code, 0);
    EXPECT_NE(p.err.find("page 1 (address 1.0.0.1) is held by job 'first'"), std::string::npos) << p.err;
    EXPECT_NE(p.err.find("page 2 (address 1.0.1.0) is held by job 'second'"), std::string::npos) << p.err;
}

}  // namespace
