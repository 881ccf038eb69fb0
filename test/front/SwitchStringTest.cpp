/*
 * Tests three helpers that depend only on their arguments: splitting a switch string into tokens,
 * choosing the temporary directory and building the name of a temporary input file.
 */
#include <gtest/gtest.h>

#include <set>

#include "front/SwitchString.h"

namespace talvo {
namespace {

using Tokens = std::vector<std::string>;

TEST(SwitchString, Tokenizes) {
    struct Case {
        const char* text;
        Tokens tokens;
    };
    // Quotes may open in the middle of a token; they keep blanks together and are dropped. An
    // empty pair yields no token, and blanks at the end of an unmatched quote are cut off.
    const Case cases[] = {
        {R"(-x -c 3mm "-tC:\my pics")", {"-x", "-c", "3mm", R"(-tC:\my pics)"}},
        {"", {}},
        {"    ", {}},
        {"  -q   -f  ", {"-q", "-f"}},
        {R"(-t"a b c" -q)", {"-ta b c", "-q"}},
        {R"(-x "-tC:\my pics)", {"-x", R"(-tC:\my pics)"}},  // unmatched quote runs to the end
        {R"(-x "-t  trailing  )", {"-x", "-t  trailing"}},
        {R"("" -q)", {"-q"}},
        {R"(--dotrad "0.05 mm")", {"--dotrad", "0.05 mm"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(tokenize_switches(c.text), c.tokens);
    }
}

TEST(SwitchString, TempDirectoryPrefersTempThenTmpThenTmpdir) {
    // Backslashes become slashes and one slash is added at the end if missing. An empty value is
    // passed over just like a null one.
    EXPECT_EQ(temp_directory(R"(C:\Temp)", "/b", "/c"), "C:/Temp/");
    EXPECT_EQ(temp_directory(R"(C:\Temp\)", nullptr, nullptr), "C:/Temp/");
    EXPECT_EQ(temp_directory(nullptr, "/var/tmp", "/c"), "/var/tmp/");
    EXPECT_EQ(temp_directory("", "", "/tmp/x/"), "/tmp/x/");
    EXPECT_EQ(temp_directory(nullptr, nullptr, nullptr), "");
}

TEST(SwitchString, TempNamesKeepTheLow32BitsAndDifferInTheirLastDigit) {
    // 1700000000 * 10 = 17000000000, whose low 32 bits are 4115098112.
    EXPECT_EQ(temp_input_name("C:/Temp/", 1700000000, 0), "C:/Temp/dotra_4115098112.xml");
    // 100 * 10 + 3 = 1003. Only the counter's last digit counts, so 13 gives the same name and a
    // second has ten names.
    EXPECT_EQ(temp_input_name("", 100, 3), "dotra_1003.xml");
    EXPECT_EQ(temp_input_name("", 100, 13), "dotra_1003.xml");
    std::set<std::string> names;
    for (uint32_t counter = 0; counter < 10; ++counter) names.insert(temp_input_name("/t/", 12345, counter));
    EXPECT_EQ(names.size(), 10u);
}

}  // namespace
}  // namespace talvo
