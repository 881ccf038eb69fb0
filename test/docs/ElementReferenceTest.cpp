// docs/elements.md and the engine agree: every element the families register has an entry (a
// "### `name`" heading), and every entry names an element the engine registers.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "commands/Families.h"
#include "test/support/Files.h"

namespace {

// A name registered by more than one family counts once, as the comparison concerns names only.
std::set<std::string> registered_elements() {
    std::set<std::string> names;
    for (const auto& family : dotra::engine_families())
        for (const auto& command : family.commands) names.insert(command.name);
    return names;
}

// A line counts only if it matches as a whole: exactly three hashes, at least one blank, then one
// name in backticks. Trailing blanks are allowed, which also covers the carriage return that
// `getline` leaves on CR LF files.
std::set<std::string> documented_elements(const std::string& reference) {
    static const std::regex heading(R"(^###\s+`([^`]+)`\s*$)");
    std::set<std::string> names;
    std::istringstream lines(reference);
    std::smatch match;
    for (std::string line; std::getline(lines, line);)
        if (std::regex_match(line, match, heading)) names.insert(match[1]);
    return names;
}

// The set is sorted, so failure messages list the names alphabetically.
std::string joined(const std::set<std::string>& names) {
    std::string text;
    for (const auto& name : names) text += (text.empty() ? "" : ", ") + name;
    return text;
}

TEST(ElementReference, NamesExactlyTheRegisteredElements) {
    const std::string reference = test_support::read_file(DOTRA_TEST_SOURCE_HOME "/docs/elements.md");
    // An unreadable reference would otherwise show up as every element being undocumented.
    ASSERT_FALSE(reference.empty()) << "docs/elements.md cannot be read";
    const auto registered = registered_elements();
    const auto documented = documented_elements(reference);
    // With nothing registered, the first comparison below would pass without checking anything.
    ASSERT_FALSE(registered.empty());

    // Differences are gathered in both directions before reporting, so one run names all of them.
    std::set<std::string> undocumented, unknown;
    for (const auto& name : registered)
        if (!documented.count(name)) undocumented.insert(name);
    for (const auto& name : documented)
        if (!registered.count(name)) unknown.insert(name);
    EXPECT_TRUE(undocumented.empty())
        << "registered but without an entry in docs/elements.md: " << joined(undocumented);
    EXPECT_TRUE(unknown.empty()) << "entries in docs/elements.md for elements the engine does not register: "
                                 << joined(unknown);
}

// A fourth hash stands where a blank is required, two hashes are too few, and a heading inside
// running text fails because the match starts at the beginning of the line. Extra blanks around
// `box` do no harm.
TEST(ElementReference, ReadsHeadingsOnlyInTheirOwnForm) {
    const auto names = documented_elements(
        "### `page`\n"
        "#### `notanelement`\n"
        "text with ### `inline` heading marks\n"
        "###   `box`  \n"
        "## `section`\n");
    EXPECT_EQ(names, (std::set<std::string>{"page", "box"}));
}

}  // namespace
