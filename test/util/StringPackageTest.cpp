/*
 * Checks printf-style formatting, including results of 50000 characters that must not be cut, and
 * splitting at a set of separator characters.
 */
#include <gtest/gtest.h>

#include "util/StringPackage.h"
#include "util/TalvoException.h"

namespace talvo::StringPackage {
namespace {

TEST(StringPackageTest, FormatsAndSplits) {
    EXPECT_EQ(format("%s-%05d", "x", 42), "x-00042");
    EXPECT_EQ(format("%s", std::string(50000, 'y').c_str()).size(), 50000u);
    EXPECT_EQ(format("%s", ""), "");
    EXPECT_EQ(split("Talvo/KTS\\SheetMaker", "/\\"),
              (std::vector<std::string>{"Talvo", "KTS", "SheetMaker"}));
    // Leading, trailing and doubled separators produce no empty pieces, so a string of separators
    // alone gives an empty list.
    EXPECT_EQ(split("//a//b/", "/"), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(split("", "/").empty());
    EXPECT_TRUE(split("///", "/").empty());
    EXPECT_EQ(split("abc", "/"), (std::vector<std::string>{"abc"}));
    EXPECT_THROW(split("a/b", ""), TalvoException);
}

}  // namespace
}  // namespace talvo::StringPackage
