/*
 * Checks printing through CUPS, from the options planned for a job to the bytes and title that
 * reach a queue. The first tests need no scheduler: they feed hand-made capabilities and printer
 * lists to the planner, the list printer and the sink opener, or point libcups at a socket that
 * does not exist. The PrivateScheduler tests run against queues set up by PrivateCups; most take
 * the printer list, open a sink by its number in that list, write, close, and then wait for the
 * job to compare what arrived. Closing comes before waiting, because a sink may hold its text back
 * until then.
 */
#include <cups/cups.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include "lib/Run.h"
#include "lib/output/Printers.h"
#include "test/lib/output/PrivateCups.h"
#include "test/support/Capture.h"

namespace dotra {
namespace {

// Expected in front of every document that reaches a queue. The hex escape ends at the percent
// sign, which is no hex digit, so the first byte is ESC alone.
const std::string kPjl = "\x1b%-12345X@PJL \n@PJL ENTER LANGUAGE = POSTSCRIPT \n";

// Redirects descriptor 1 itself, not a stream object, so output is caught however it is written.
// The flush before the switch keeps earlier buffered text out of the file. Closing the FILE
// afterwards is harmless, since descriptor 1 is its own duplicate of the open file.
std::string captured_stdout(const std::vector<PrinterInfo>& printers) {
    test::TempDir dir;
    std::fflush(stdout);
    int saved = dup(STDOUT_FILENO);
    std::FILE* file = std::fopen((dir / "out").c_str(), "w");
    dup2(fileno(file), STDOUT_FILENO);
    std::fclose(file);
    print_printer_list(printers);
    // Must come before descriptor 1 is restored, or the buffered list would go to the real stdout
    // and the file would stay empty.
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    return test::read_file(dir / "out");
}

// The job keeps the page's own size unscaled at 600 dpi; the warnings name the queue and what it
// lacks: the paper, the resolution, or colour where k2cmy needs it.
TEST(PlanPrintJob, OptionsAndWarningsByWhatTheQueueCan) {
    const double a4w = 210 * kPointsPerMm, a4h = 297 * kPointsPerMm;
    const std::vector<std::string> a4_letter = {"iso_a4_210x297mm", "na_letter_8.5x11in"};
    struct Case {
        const char* name;
        CupsCapabilities caps;
        double w, h;
        bool k2cmy;
        std::vector<std::string> warned;  // a piece of each warning, in order
    };
    // Default capabilities stand for a queue nothing is known about and must give no warning, even
    // with k2cmy. In the last row a size of 0 silences the paper warning although only Letter is
    // loaded, while the 300 dpi warning remains.
    const std::vector<Case> cases = {
        {"unknown queue", {}, a4w, a4h, true, {}},
        {"colour laser", {true, 1200, true, a4_letter}, a4w, a4h, true, {}},
        {"300 dpi", {true, 300, true, a4_letter}, a4w, a4h, false, {"prints at 300 dpi at most"}},
        {"no such paper",
         {true, 600, true, a4_letter},
         100 * kPointsPerMm,
         100 * kPointsPerMm,
         false,
         {"has no paper of 100 x 100 mm"}},
        {"Letter only", {true, 600, true, {"na_letter_8.5x11in"}}, a4w, a4h, false, {"iso_a4_210x297mm"}},
        {"black only, k2cmy", {true, 600, false, a4_letter}, a4w, a4h, true, {"use -pbw"}},
        {"black only, no content over pattern", {true, 600, false, a4_letter}, a4w, a4h, false, {}},
        {"size not known yet", {true, 300, true, {"na_letter_8.5x11in"}}, 0, 0, false, {"300 dpi"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PrintPlan plan = plan_print_job("office", c.caps, c.w, c.h, c.k2cmy);
        // Fatal on a mismatch, because the loop below indexes both lists in step.
        ASSERT_EQ(plan.warnings.size(), c.warned.size());
        for (std::size_t i = 0; i < c.warned.size(); ++i) {
            EXPECT_NE(plan.warnings[i].find("printer office"), std::string::npos) << plan.warnings[i];
            EXPECT_NE(plan.warnings[i].find(c.warned[i]), std::string::npos) << plan.warnings[i];
        }
        // A missing option and one with an empty value both come back as an empty string.
        auto option = [&](const std::string& name) {
            for (const JobOption& o : plan.options)
                if (o.name == name) return o.value;
            return std::string();
        };
        EXPECT_EQ(option("print-scaling"), "none");
        EXPECT_EQ(option("fit-to-page"), "false");
        EXPECT_EQ(option("printer-resolution"), "600dpi");
        // Exact comparison works because the rows copy a4w itself. It includes the Letter only
        // row: the job still asks for A4 there, and the warning is all that changes.
        if (c.w == a4w) {
            EXPECT_EQ(option("media"), "iso_a4_210x297mm");
        }
        if (c.w == 0) {
            EXPECT_EQ(option("media"), "");
        }
    }
}

// Numbers start at 1, the same numbering open_printer_sink takes. An empty share name falls back
// to the queue name.
TEST(PrintPrinterList, ShareNameOrElseName) {
    EXPECT_EQ(captured_stdout({{"laser", "Office laser"}, {"plotter", ""}}),
              "1 - Office laser\n2 - plotter\n");
    EXPECT_EQ(captured_stdout({}), "");
}

// With one printer only 1 is in range, so 2 is the first number past the end; with an empty list
// even 1 is refused.
TEST(OpenPrinterSink, NumbersOutsideTheListAreRefused) {
    std::vector<PrinterInfo> printers = {{"nowhere", ""}};
    for (int number : {0, -1, 2, 9})
        EXPECT_EQ(open_printer_sink(number, printers, "doc.ps"), nullptr) << number;
    EXPECT_EQ(open_printer_sink(1, {}, "doc.ps"), nullptr);
}

TEST(Printers, UnreachableServerGivesNoListAndNoSink) {
    test::TempDir dir;
    setenv("CUPS_SERVER", (dir / "no.sock").c_str(), 1);
    const std::string err = test_support::captured_stderr([] { EXPECT_TRUE(get_printer_list().empty()); });
    EXPECT_NE(err.find("Error: no printers found at " + dir / "no.sock"), std::string::npos);
    // The missing socket is named as such, not by the errno libcups happens to leave.
    EXPECT_NE(err.find("(No such file or directory: is the CUPS scheduler running?)\n"), std::string::npos)
        << err;
    // The list is made by hand so that number 1 is in range and the refusal comes from the server,
    // not from the range check.
    EXPECT_EQ(open_printer_sink(1, {{"ghost", ""}}, "doc.ps"), nullptr);
    // The environment belongs to the whole process, so the dead address would otherwise outlast
    // this test.
    unsetenv("CUPS_SERVER");
}

// GoogleTest builds the fixture anew for each test, and cups_ is constructed before SetUp runs.
// Where the scheduler cannot be set up, the tests are skipped with the reason instead of failing.
class PrivateScheduler : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!cups_.failure().empty()) GTEST_SKIP() << cups_.failure();
    }
    test::PrivateCups cups_{{{"office", "Office laser"}, {"plotter", ""}}};
};

TEST_F(PrivateScheduler, ListsTheQueuesWithTheirInfo) {
    std::vector<PrinterInfo> printers = get_printer_list();
    ASSERT_EQ(printers.size(), 2u);
    EXPECT_EQ(printers[0].name, "office");
    EXPECT_EQ(printers[0].share_name, "Office laser");
    EXPECT_EQ(printers[1].name, "plotter");
    // The plotter queue was given no info, so the line is built from whatever share name came
    // back. That name must not be empty, or the printed list would show the queue name and differ.
    EXPECT_EQ(captured_stdout(printers), "1 - Office laser\n2 - " + printers[1].share_name + "\n");
}

TEST_F(PrivateScheduler, PrintsPjlPreambleAndPostScriptByteForByte) {
    std::vector<PrinterInfo> printers = get_printer_list();
    ASSERT_EQ(printers.size(), 2u);
    std::unique_ptr<OutputSink> sink = open_printer_sink(2, printers, "preconv0123abcd.ps");
    ASSERT_NE(sink, nullptr);
    // The explicit length of 11 is needed because the data starts with a NUL: three odd bytes,
    // then the eight of " binary" and its newline.
    std::string binary("\0\x01\xff binary\n", 11);
    std::string big(100000, 'x');
    sink->write_text("%!PS-Adobe-3.0\n");
    sink->write_block(binary.data(), 1, binary.size());
    sink->write_format("%d %s %%\n", 42, "text");
    // 100 items of 1000 bytes make up the whole 100000-byte string.
    sink->write_block(big.data(), 1000, 100);
    sink->write_text("showpage\n%%EOF\n");
    EXPECT_TRUE(sink->close());
    // Must have no effect: the comparison of data below would show any byte added after the close.
    sink->write_text("after close\n");

    std::string data, title;
    ASSERT_TRUE(cups_.wait_for_job("plotter", data, title));
    EXPECT_EQ(data, kPjl + "%!PS-Adobe-3.0\n" + binary + "42 text %\n" + big + "showpage\n%%EOF\n");
    EXPECT_EQ(title, "preconv0123abcd.ps");
}

// The job is made when the first page tells its size and asks for that paper, unscaled; what was written
// before waits for it, so the printer gets the preamble and the PostScript whole. Without a page the job
// still prints, without a paper of its own.
TEST_F(PrivateScheduler, JobAsksForThePaperOfTheFirstPage) {
    std::vector<PrinterInfo> printers = get_printer_list();
    ASSERT_EQ(printers.size(), 2u);
    struct Case {
        const char* name;
        double w, h;        // the first page's size in points; 0: no page
        const char* media;  // the media the job asks for; empty: none
    };
    const std::vector<Case> cases = {
        {"Letter", 612, 792, "na_letter_8.5x11in"},
        {"A4", 210 * kPointsPerMm, 297 * kPointsPerMm, "iso_a4_210x297mm"},
        {"no page", 0, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<OutputSink> sink = open_printer_sink(1, printers, "doc.ps");
        ASSERT_NE(sink, nullptr);
        sink->write_text("%!PS-Adobe-3.0\n%%EndProlog\n");
        if (c.w > 0) {
            // The queue reports no media list: nothing to warn about.
            EXPECT_EQ(sink->first_page_size(c.w, c.h), "");
            // A size unlike the first; the media check below would fail if it replaced the first
            // page's paper.
            EXPECT_EQ(sink->first_page_size(100, 100), "") << "only the first page counts";
        }
        sink->write_text("%%Page: 1 1\nshowpage\n");
        EXPECT_TRUE(sink->close());
        std::string data, title, options;
        ASSERT_TRUE(cups_.wait_for_job("office", data, title, &options));
        EXPECT_EQ(data, kPjl + "%!PS-Adobe-3.0\n%%EndProlog\n%%Page: 1 1\nshowpage\n");
        EXPECT_EQ(title, "doc.ps");
        // Options arrive spelled differently from the plan: fit-to-page=false shows up as
        // nofit-to-page, and the resolution under the name Resolution.
        for (const char* o : {"print-scaling=none", "nofit-to-page", "Resolution=600dpi"})
            EXPECT_NE(options.find(o), std::string::npos) << o << " in " << options;
        if (*c.media)
            EXPECT_NE(options.find(std::string("media=") + c.media), std::string::npos) << options;
        else
            EXPECT_EQ(options.find("media="), std::string::npos) << options;
    }
}

// An abandoned sink whose job never started sends nothing and leaves no job.
TEST_F(PrivateScheduler, AbandonedBeforeTheFirstPageMakesNoJob) {
    std::vector<PrinterInfo> printers = get_printer_list();
    std::unique_ptr<OutputSink> sink = open_printer_sink(1, printers, "doc.ps");
    ASSERT_NE(sink, nullptr);
    sink->write_text("%!PS-Adobe-3.0\n");
    sink->abandon();
    // Destroys the sink before the queue is asked, so a job made by its destructor would be
    // counted too.
    sink.reset();
    cups_job_t* jobs = nullptr;
    // Asks for jobs of all users and in every state, so one already finished would also show. An
    // error gives -1, which fails the check as well.
    const int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, "office", 0, CUPS_WHICHJOBS_ALL);
    EXPECT_EQ(count, 0);
    cupsFreeJobs(count, jobs);
}

// The number is in range and the scheduler answers, so only the unknown queue name can cause the
// refusal.
TEST_F(PrivateScheduler, QueueThatDoesNotExistGivesNoSink) {
    EXPECT_EQ(open_printer_sink(1, {{"vanished", ""}}, "doc.ps"), nullptr);
}

}  // namespace
}  // namespace dotra
