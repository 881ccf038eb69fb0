// dotra-ledger as a user runs it: its commands, their output and exit codes.
#include <gtest/gtest.h>

#include <sstream>

#include "ledger/LedgerCommand.h"
#include "test/ledger/LedgerTestSupport.h"

namespace {

using namespace dotra::ledger;

struct Result {
    int code;
    std::string out, err;
};

class LedgerCommandTest : public ::testing::Test {
  protected:
    // Runs one command against the test's own ledger. The database and template options go in
    // front of the given arguments, so an empty list still reaches the check for a missing
    // command. Output and errors are caught in separate streams.
    Result run(std::vector<std::string> args, const std::string& password = "") {
        std::vector<std::string> all = {"--db", place_.where(), "--templates",
                                        DOTRA_TEST_SOURCE_HOME "/data/dotra.xml"};
        all.insert(all.end(), args.begin(), args.end());
        std::ostringstream out, err;
        const int code = run_ledger_command(all, password, out, err);
        return {code, out.str(), err.str()};
    }
    // Lives as long as one test, so successive run() calls see what earlier ones stored, while
    // other tests get a ledger of their own.
    ledger_test::LedgerPlace place_;
};

TEST_F(LedgerCommandTest, AllocatesListsReleasesAndLooksUp) {
    // The steps build on each other: later lookups and the release need the addresses given out
    // here. Both option forms, "--pages 3" and "--pages=1", are accepted.
    Result r = run({"allocate", "--pages", "3", "--template", "A4", "--job", "notebook"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "1.0.0.1\n1.0.1.0\n1.0.1.1\n");
    r = run({"allocate", "--pages=1", "--segment=6", "--job=cards"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "6.0.1.0\n");

    r = run({"list"});
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.out.find("notebook\t"), std::string::npos);
    EXPECT_NE(r.out.find("3 held, 0 released, 0 printed\t1.0.0.1 .. 1.0.1.1"), std::string::npos) << r.out;
    // With a job the list holds bare addresses, one a line, instead of the summary of each job.
    r = run({"list", "--job", "cards"});
    EXPECT_EQ(r.out, "6.0.1.0\n");

    // 1.0.0.1: X = 2^23 + 700, Y = 0.
    r = run({"lookup", "8389310,5"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "1.0.0.1  job 'notebook'  (given out, not printed)\n");
    r = run({"lookup", "1.0.1.0", "--json"});
    EXPECT_EQ(
        r.out,
        "[{\"address\": \"1.0.1.0\", \"job\": \"notebook\", \"state\": \"allocated\", \"printed\": false, "
        "\"element\": null}]\n");
    r = run({"release", "--job", "notebook", "1.0.1.1"});
    EXPECT_EQ(r.out, "released 1 address of job 'notebook'\n");
    // Finding nothing has an exit code of its own. Plain output explains it on the error stream,
    // whereas --json still writes an empty array, so a program reading it gets valid JSON.
    r = run({"lookup", "5,5"});
    EXPECT_EQ(r.code, kExitNothing);
    EXPECT_EQ(r.err, "dotra-ledger: nothing in the ledger at 5,5\n");
    r = run({"lookup", "5,5", "--json"});
    EXPECT_EQ(r.code, kExitNothing);
    EXPECT_EQ(r.out, "[]\n");
}

TEST_F(LedgerCommandTest, RefusesMalformedCommandLines) {
    struct Case {
        std::vector<std::string> args;
        int code;
        const char* message;
    };
    // A command line that is wrong in itself ends with kExitUsage. One that is well formed but
    // asks for something that does not exist, such as the template "Nope" or the job "ghost", ends
    // with kExitError.
    const Case cases[] = {
        {{}, kExitUsage, "no command given"},
        {{"frobnicate"}, kExitUsage, "unknown command frobnicate"},
        {{"allocate", "--template", "A4", "--job", "j"}, kExitUsage, "needs --pages"},
        {{"allocate", "--pages", "2", "--job", "j"}, kExitUsage, "either --template NAME or --segment S"},
        {{"allocate", "--pages", "2", "--template", "A4", "--segment", "3", "--job", "j"},
         kExitUsage,
         "either"},
        {{"allocate", "--pages", "two", "--template", "A4", "--job", "j"}, kExitUsage, "whole number"},
        {{"allocate", "--pages", "2", "--template", "A4"}, kExitUsage, "needs --job"},
        {{"allocate", "--pages", "2", "--template", "Nope", "--job", "j"}, kExitError, "no segment uses"},
        {{"lookup"}, kExitUsage, "one X,Y or ADDRESS"},
        {{"lookup", "1.2.3"}, kExitUsage, "no page address"},
        {{"lookup", "12;4"}, kExitUsage, "X,Y"},
        {{"list", "--bogus"}, kExitUsage, "unknown option --bogus"},
        {{"release"}, kExitUsage, "needs --job"},
        {{"release", "--job", "ghost"}, kExitError, "no job named 'ghost'"},
    };
    for (const Case& c : cases) {
        const Result r = run(c.args);
        EXPECT_EQ(r.code, c.code) << r.err;
        // Only a part of the message is compared, so the wording around it may change freely.
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    std::ostringstream out, err;
    // Help must work without --db, since no ledger is needed to print it.
    EXPECT_EQ(run_ledger_command({"--help"}, "", out, err), 0);
    EXPECT_NE(out.str().find("Usage: dotra-ledger"), std::string::npos);
}

TEST(LedgerCommand, APasswordNeverAppearsInMessages) {
    test_support::TempDir dir;
    // The host is an empty temporary folder, which libpq takes as a socket directory. No server
    // listens there, so connecting fails and yields the message under test.
    const std::string url =
        "postgresql://ann:hunter2@/ledger?host=" + dir.path().string() + "&connect_timeout=2";
    // The first round leaves only the password inside the URL, the second also passes one
    // separately; neither may show up, while the user name stays readable.
    for (const std::string& password : {std::string(), std::string("swordfish")}) {
        std::ostringstream out, err;
        EXPECT_EQ(run_ledger_command({"--db", url, "list"}, password, out, err), kExitError);
        EXPECT_NE(err.str().find("cannot connect to the ledger postgresql://ann:***@/ledger"),
                  std::string::npos)
            << err.str();
        EXPECT_EQ(err.str().find("hunter2"), std::string::npos);
        EXPECT_EQ(err.str().find("swordfish"), std::string::npos);
    }
}

TEST(LedgerCommand, JsonStringsAreEscaped) {
    EXPECT_EQ(json_string("a\"b\\c\n\x01"), "\"a\\\"b\\\\c\\u000a\\u0001\"");
}

}  // namespace
