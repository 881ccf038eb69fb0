// dotra-verify --ledger: the pages the ledger knows for the areas a page shows.
#include <gtest/gtest.h>

#include <sstream>

#include "test/ledger/LedgerTestSupport.h"
#include "verify/LedgerNames.h"

namespace {

TEST(LedgerVerifyNames, NamesEachPrintedPageOnceAndSaysWhenNothingIsKnown) {
    ledger_test::LedgerPlace place;
    auto ledger = place.open();
    const std::int64_t x = (std::int64_t{1} << 23) + 700;
    dotra::RecordedPage printed{.title = "Notebook",
                                .file = "nb.pdf",
                                .address = "1.0.0.1",
                                .number = 4,
                                .placed = true,
                                .x = x,
                                .y = 0,
                                .width = 700,
                                .height = 990};
    printed.areas.push_back({"drawingarea", "", x, 1, 701, 721, 0, 0});
    ledger->record_pages({printed});

    dotra::verify::PageReport page;
    dotra::verify::AreaReport area;
    area.x0 = x + 10, area.y0 = 10, area.x1 = x + 300, area.y1 = 300;
    page.areas = {area, area};  // two areas of one page: one line
    dotra::verify::AreaReport strip;
    strip.strip = true;
    page.areas.push_back(strip);
    std::ostringstream out;
    dotra::verify::write_ledger_names(out, *ledger, page);
    EXPECT_EQ(out.str(), "  ledger: 1.0.0.1 is page 4 of \"Notebook\" (nb.pdf)\n");

    page.areas[0].x0 = page.areas[0].x1 = page.areas[1].x0 = page.areas[1].x1 = 5000000;
    out.str("");
    dotra::verify::write_ledger_names(out, *ledger, page);
    EXPECT_EQ(out.str(), "  ledger: nothing recorded for this page\n");
}

}  // namespace
