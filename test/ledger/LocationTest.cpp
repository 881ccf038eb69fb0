// Where a ledger lives, and the password of a PostgreSQL URL kept out of messages and `ps`.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "ledger/Location.h"
#include "test/support/TempDir.h"

namespace {

using namespace dotra::ledger;

TEST(LedgerLocation, PasswordsAreTakenOutOfUrls) {
    struct Case {
        const char* url;
        const char* without;
        const char* password;
        const char* shown;
    };
    const Case cases[] = {
        {"postgresql://ann:s3cret@db.example/ledger", "postgresql://ann@db.example/ledger", "s3cret",
         "postgresql://ann:***@db.example/ledger"},
        {"postgres://ann:p%40ss:x@host:5433/l?sslmode=require", "postgres://ann@host:5433/l?sslmode=require",
         "p%40ss:x", "postgres://ann:***@host:5433/l?sslmode=require"},
        {"postgresql://ann@host/l", "postgresql://ann@host/l", "", "postgresql://ann@host/l"},
        {"postgresql:///l?host=/run/pg&user=a@b", "postgresql:///l?host=/run/pg&user=a@b", "",
         "postgresql:///l?host=/run/pg&user=a@b"},
        {"postgresql://host:5432/l", "postgresql://host:5432/l", "", "postgresql://host:5432/l"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const SplitUrl split = split_password(c.url);
        EXPECT_EQ(split.url, c.without);
        EXPECT_EQ(split.password, c.password);
        EXPECT_EQ(redact(c.url), c.shown);
    }
    EXPECT_TRUE(is_postgresql_url("postgresql://x"));
    EXPECT_TRUE(is_postgresql_url("postgres://x"));
    EXPECT_FALSE(is_postgresql_url("/home/ann/postgresql://x"));
}

TEST(LedgerLocation, ScrubbingRewritesTheArgumentsInPlace) {
    char program[] = "dotra-ledger";
    char db[] = "--db";
    char url[] = "postgresql://ann:hunter2@host/ledger";
    char inline_url[] = "--db=postgres://bob:swordfish@host/l";
    char* argv[] = {program, db, url, inline_url, nullptr};
    EXPECT_EQ(scrub_passwords(4, argv), "swordfish");
    EXPECT_STREQ(argv[2], "postgresql://ann@host/ledger");
    EXPECT_STREQ(argv[3], "--db=postgres://bob@host/l");
    // Nothing of the passwords is left in the argument memory that `ps` reads.
    EXPECT_EQ(std::string(url, sizeof url).find("hunter2"), std::string::npos);
    EXPECT_EQ(std::string(inline_url, sizeof inline_url).find("swordfish"), std::string::npos);
}

TEST(LedgerLocation, DefaultFileFollowsXdgDataHome) {
    const char* saved_data = std::getenv("XDG_DATA_HOME");
    const std::string keep = saved_data ? saved_data : "";
    setenv("XDG_DATA_HOME", "/srv/data", 1);
    EXPECT_EQ(default_ledger_path(), "/srv/data/dotra/ledger.sqlite");
    setenv("XDG_DATA_HOME", "relative", 1);  // ignored, as the XDG rules say
    const char* home = std::getenv("HOME");
    if (home && *home) {
        EXPECT_EQ(default_ledger_path(), std::string(home) + "/.local/share/dotra/ledger.sqlite");
    }
    if (saved_data) {
        setenv("XDG_DATA_HOME", keep.c_str(), 1);
    } else {
        unsetenv("XDG_DATA_HOME");
    }
}

TEST(LedgerLocation, PasswordFileGivesItsFirstLine) {
    test_support::TempDir dir;
    EXPECT_EQ(read_password_file(dir.write("pw", "s3cret\r\nsecond line\n")), "s3cret");
    EXPECT_ANY_THROW(read_password_file(dir.file("missing")));
}

}  // namespace
