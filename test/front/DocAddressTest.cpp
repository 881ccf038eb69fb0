/*
 * Checks the text form of page addresses: four components, or five with a leading one, separated
 * by dots. Parsing, printing, equality and range checks are exercised through tables of texts. An
 * unset component reads as -1 and prints as `*`. Malformed text and numbers too large for their
 * field must raise different exceptions.
 */
#include <gtest/gtest.h>

#include "front/DocAddress.h"
#include "util/TalvoException.h"

namespace talvo {
namespace {

// The numbers are what the getters return, with -1 for unset; `printed` can differ from `text`.
struct ParsedCase {
    const char* text;
    int64_t leading, segment, shelf, book, page;
    const char* printed;
};

// A leading 0 is dropped in print, and -1 is read like `*`. The 4095 case prints as `1.2.*.4`, a
// text the parser itself refuses, so printed text cannot always be parsed again.
TEST(PageAddress, ParsesAndPrintsBack) {
    const ParsedCase cases[] = {
        {"1.2.3.4", 0, 1, 2, 3, 4, "1.2.3.4"},
        {"1.2.*.*", 0, 1, 2, -1, -1, "1.2.*.*"},
        {"*.*.*.*", 0, -1, -1, -1, -1, "*.*.*.*"},
        {"5.1.2.3.4", 5, 1, 2, 3, 4, "5.1.2.3.4"},
        {"0.1.2.3.4", 0, 1, 2, 3, 4, "1.2.3.4"},
        {"4094.4094.65534.4094.4094", 4094, 4094, 65534, 4094, 4094, "4094.4094.65534.4094.4094"},
        {"1.2.3.-1", 0, 1, 2, 3, -1, "1.2.3.*"},
        {"1.2.4095.4", 0, 1, 2, -1, 4, "1.2.*.4"},  // all ones reads back as unset
        {"*.*.*.*.*", -1, -1, -1, -1, -1, "*.*.*.*.*"},
    };
    for (const ParsedCase& c : cases) {
        SCOPED_TRACE(c.text);
        const PageAddress a = PageAddress::Parse(c.text);
        EXPECT_EQ(a.Leading(), c.leading);
        EXPECT_EQ(a.Segment(), c.segment);
        EXPECT_EQ(a.Shelf(), c.shelf);
        EXPECT_EQ(a.Book(), c.book);
        EXPECT_EQ(a.Page(), c.page);
        EXPECT_EQ(a.ToText(), c.printed);
    }
}

// A number may not follow an unset component, whether written `*` or -1. The 20-digit number
// exceeds 64 bits and counts as malformed, not as an overflow.
TEST(PageAddress, RefusesMalformedText) {
    for (const char* text :
         {"", "1.2.3", "1.2.3.4.5.6", "1.*.3.4", "1.2.*.4", "01.2.3.4", "1.2.3.+4", "1.2.3. 4", "1.2.3.4 ",
          "1..3.4", "1.2.3.x", "1.2.3.4.", "99999999999999999999.1.1.1", "1.-1.3.4"}) {
        SCOPED_TRACE(text);
        try {
            PageAddress::Parse(text);
            ADD_FAILURE() << "accepted";
        } catch (const InvalidPageAddressException& e) {
            EXPECT_EQ(e.message(), std::string("Invalid page address: ") + text);
        }
    }
}

TEST(PageAddress, ComponentThatDoesNotFitItsFieldIsAnOverflowNotAWrap) {
    for (const char* text : {"1.2.4096.4", "1.65536.3.4", "4096.1.2.3.4", "1.2.3.-2", "1.2.3.5000000000"}) {
        SCOPED_TRACE(text);
        try {
            PageAddress::Parse(text);
            // Reached only when no exception came; without it an accepted text would pass
            // unnoticed.
            ADD_FAILURE() << "accepted";
        } catch (const InvalidPageAddressException&) {
            ADD_FAILURE() << "reported as malformed";
        } catch (const TalvoException& e) {
            EXPECT_EQ(e.message(), "BitArray - bit value overflow");
        }
    }
    PageAddress a;
    // 65535 is all ones in 16 bits and thus means unset. One more no longer fits, and the failed
    // call leaves the component as it was.
    a.SetShelf(65535);
    EXPECT_EQ(a.Shelf(), -1);
    EXPECT_THROW(a.SetShelf(65536), TalvoException);
    EXPECT_EQ(a.Shelf(), -1);
}

// The leading component does not count for `FullyUnset`: an address with 7 in front and the rest
// open is still fully unset.
TEST(PageAddress, EqualityAndFullyUnset) {
    EXPECT_EQ(PageAddress::Parse("1.2.3.4"), PageAddress::Parse("0.1.2.3.4"));
    EXPECT_FALSE(PageAddress::Parse("1.2.3.4") == PageAddress::Parse("1.2.3.5"));
    EXPECT_TRUE(PageAddress::Parse("*.*.*.*").FullyUnset());
    EXPECT_TRUE(PageAddress::Parse("7.*.*.*.*").FullyUnset());
    EXPECT_FALSE(PageAddress::Parse("1.*.*.*").FullyUnset());
    EXPECT_TRUE(PageAddress().FullyUnset());
}

}  // namespace
}  // namespace talvo
