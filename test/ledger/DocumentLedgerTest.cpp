// The document API's ledger settings: LedgerDatabase, LedgerJob and LedgerStrict, the user's over the
// machine's, and a ledger that cannot be opened.
#include <gtest/gtest.h>

#include "front/DocumentLedger.h"
#include "test/platform/HiveTestSupport.h"

namespace {

class DocumentLedgerTest : public talvo::test::TempHives {};

TEST_F(DocumentLedgerTest, SettingsComeFromTheUsersKeyOverTheMachines) {
    // Nothing has been written to either hive yet, so a missing setting reads as an empty string
    // and is no error.
    EXPECT_EQ(talvo::read_ledger_settings().database, "");
    writeText(
        machineHive,
        "TALVO-HIVE 1\n[Software\\Talvo\\KTS\\SheetMaker]\n\"LedgerDatabase\"=sz:\"/srv/ledger.sqlite\"\n"
        "\"LedgerJob\"=sz:\"forms\"\n\"LedgerStrict\"=dword:00000001\n");
    writeText(userHive, "TALVO-HIVE 1\n[Software\\Talvo\\KTS\\SheetMaker]\n\"LedgerDatabase\"=sz:\"" +
                            (dir / "mine.sqlite").string() + "\"\n");
    // The two keys are merged value by value: the user's key names only the database, so job and
    // strict still come from the machine's key.
    const talvo::LedgerSettings settings = talvo::read_ledger_settings();
    EXPECT_EQ(settings.database, (dir / "mine.sqlite").string());
    EXPECT_EQ(settings.job, "forms");
    EXPECT_TRUE(settings.strict);

    talvo::DocumentLedger ledger(settings);
    EXPECT_TRUE(ledger.ok());
    EXPECT_NE(ledger.recorder(), nullptr);
    // Opening the ledger creates the database file, which nothing in the test wrote before.
    EXPECT_TRUE(std::filesystem::exists(dir / "mine.sqlite"));
}

// A null recorder alone does not tell the two cases apart: ok() is false for an unreadable
// database but true when no database is configured.
TEST_F(DocumentLedgerTest, ALedgerThatCannotBeOpenedIsAFailureAndNoLedgerIsNone) {
    const std::string garbage = (dir / "garbage.sqlite").string();
    writeText(garbage, std::string(2048, 'x'));
    talvo::DocumentLedger broken({garbage, "", false});
    EXPECT_FALSE(broken.ok());
    EXPECT_EQ(broken.recorder(), nullptr);
    talvo::DocumentLedger none({"", "", false});
    EXPECT_TRUE(none.ok());
    EXPECT_EQ(none.recorder(), nullptr);
}

}  // namespace
