/*
 * Pins down the text form of a registry hive: how a document is written, what the parser accepts
 * and how it reports faults. Values are raw bytes with a type number, and the central rule is that
 * writing and parsing again returns exactly those bytes, even when they do not fit their type.
 * Other tests fix the document's own rules, namely case-blind lookup of keys and values, and the
 * splitting of key paths. The expected texts and messages are compared literally, so any change of
 * format or wording must be made here as well.
 */
#include "platform/registry/HiveFormat.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace talvo::platform {
namespace {

// Takes a view with a length, so zero bytes inside the text are kept; callers build such strings
// with an explicit size.
std::vector<BYTE> bytes(std::string_view s) { return {s.begin(), s.end()}; }

TEST(HiveFormatTest, WritesTheReadableForm) {
    HiveDocument doc;
    doc.createKey("Software\\Talvo\\BtLink");
    doc.setValue("Software\\Talvo\\BtLink", {"debug", REG_DWORD, {1, 0, 0, 0}});
    // The stored data includes the closing zero, which the readable sz form below leaves out.
    doc.setValue("Software\\Talvo\\BtLink", {"Host", REG_SZ, bytes(std::string("a\"b\\c\n", 6) + '\0')});
    doc.setValue("Software\\Talvo\\BtLink", {"", REG_BINARY, {0x01, 0xff}});
    // The parent Software\Talvo gets a section though only its child was created, while Software
    // gets none. The unnamed value is written as @, and names sort without regard to case: debug
    // comes before Host, which plain byte order would reverse. The bytes 1, 0, 0, 0 are
    // little-endian and print as 00000001.
    EXPECT_EQ(serializeHive(doc),
              "TALVO-HIVE 1\n"
              "; Talvo registry hive: one [key] section per key, its values below as \"name\"=type:data.\n"
              "\n[Software\\Talvo]\n"
              "\n[Software\\Talvo\\BtLink]\n"
              "@=hex:01,ff\n"
              "\"debug\"=dword:00000001\n"
              "\"Host\"=sz:\"a\\\"b\\\\c\\n\"\n");
}

TEST(HiveFormatTest, EveryValueShapeSurvivesARoundTrip) {
    // Many entries do not fit their type: text without a terminator or with a zero inside, a
    // two-byte dword, a list with an empty string in the middle. They must come back byte for
    // byte, not be repaired.
    const std::vector<HiveValue> values = {
        {"dword", REG_DWORD, {0x78, 0x56, 0x34, 0x12}},
        {"qword", REG_QWORD, {1, 2, 3, 4, 5, 6, 7, 0x80}},
        {"text", REG_SZ, bytes(std::string("gr\xc3\xbc\xc3\x9f \t\x01\x7f", 10) + '\0')},
        {"empty text", REG_SZ, {0}},
        {"no terminator", REG_SZ, bytes("abc")},
        {"inner NUL", REG_SZ, {'a', 0, 'b', 0}},
        {"no data", REG_SZ, {}},
        {"expand", REG_EXPAND_SZ, bytes(std::string("%HOME%/x") + '\0')},
        {"multi", REG_MULTI_SZ, bytes(std::string("a\0bc\0\0", 6))},
        {"multi empty", REG_MULTI_SZ, {0}},
        {"multi odd", REG_MULTI_SZ, bytes(std::string("a\0\0b\0\0", 6))},
        {"short dword", REG_DWORD, {1, 2}},
        {"binary", REG_BINARY, {}},
        {"none", REG_NONE, {9}},
        {"custom", 0x12345, {1, 2, 3}},
        {"na\"me\\ with [brackets] = and\nnewline", REG_DWORD, {0, 0, 0, 0}},
    };
    HiveDocument doc;
    doc.createKey("Software\\Odd ] [Key");
    for (const auto& v : values) doc.setValue("Software\\Odd ] [Key", v);
    // The empty path is the root key, which can hold values without being created.
    doc.setValue("", {"at root", REG_DWORD, {7, 0, 0, 0}});

    HiveDocument back;
    HiveParseResult r = parseHive(serializeHive(doc), back);
    ASSERT_TRUE(r.ok) << r.line << ": " << r.message << "\n" << serializeHive(doc);
    for (const auto& v : values) {
        // Looked up in lower case, while the name is compared exactly below: the search ignores
        // case but the stored spelling survives.
        const HiveValue* got = back.findValue("software\\odd ] [key", v.name);
        ASSERT_NE(got, nullptr) << v.name;
        EXPECT_EQ(got->name, v.name);
        EXPECT_EQ(got->type, v.type) << v.name;
        EXPECT_EQ(got->data, v.data) << v.name;
    }
    ASSERT_NE(back.findValue("", "AT ROOT"), nullptr);
    // Writing the parsed document again must give the same text, which also covers what the loop
    // does not look at, such as the spelling of the key.
    EXPECT_EQ(serializeHive(back), serializeHive(doc));
}

TEST(HiveFormatTest, ReadsHandWrittenFilesLeniently) {
    HiveDocument doc;
    // Accepts blank lines and indentation before the header, a carriage return at a line's end, #
    // comments, and spaces around the equals sign and between list items. A dword may have fewer
    // than eight digits: ff is 255.
    HiveParseResult r = parseHive(
        "\n  TALVO-HIVE 1\r\n"
        "# comment\n"
        "[Software\\A]   \n"
        "  \"n\" = dword:ff\n"
        "\"s\"=multi_sz:\"x\" , \"y\"\n"
        "\"h\"=hex(11):01, 02,03,04,05,06,07,08\n",
        doc);
    ASSERT_TRUE(r.ok) << r.line << ": " << r.message;
    EXPECT_EQ(doc.findValue("Software\\A", "N")->data, (std::vector<BYTE>{0xff, 0, 0, 0}));
    // Each string brings its own zero and the list one more: x, 0, y, 0, 0 makes five bytes.
    EXPECT_EQ(doc.findValue("Software\\A", "s")->data, bytes(std::string("x\0y\0\0", 5)));
    // The number in hex(11) is decimal, 11 being REG_QWORD; read as hexadecimal it would be 17.
    EXPECT_EQ(doc.findValue("Software\\A", "h")->type, REG_QWORD);
    // Text with no content needs no header, whereas a key line without one is a fault.
    EXPECT_TRUE(parseHive("", doc).ok);
    EXPECT_TRUE(parseHive("\n\n", doc).ok);
}

TEST(HiveFormatTest, FaultsNameTheirLine) {
    struct Case {
        std::string text;
        int line;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"[Software]\n", 1, "missing header \"TALVO-HIVE 1\""},
        {"TALVO-HIVE 2\n", 1, "unsupported hive version"},
        {"TALVO-HIVE 1\n\"a\"=dword:1\n", 2, "value line outside a key"},
        {"TALVO-HIVE 1\n[A\\\\B]\n", 2, "invalid key name"},
        {"TALVO-HIVE 1\n[A\n", 2, "key line without closing ']'"},
        {"TALVO-HIVE 1\n[A]\n\"a\"=word:1\n", 3, "unknown value type"},
        {"TALVO-HIVE 1\n[A]\n\"a\"=dword:123456789\n", 3, "expected 1 to 8 hex digits"},
        {"TALVO-HIVE 1\n[A]\n\"a\"=dword:\n", 3, "expected 1 to 8 hex digits"},
        {"TALVO-HIVE 1\n[A]\n\"a\"=dword:1 2\n", 3, "unexpected text after the value"},
        {"TALVO-HIVE 1\n[A]\n\"a\"=sz:\"abc\n", 3, "unterminated string"},
        {"TALVO-HIVE 1\n[A]\n\"a\"=sz:\"\\q\"\n", 3, "unknown escape \\q"},
        {"TALVO-HIVE 1\n[A]\n\"a\"=sz:\"\\x4\"\n", 3, "\\x needs two hex digits"},
        {"TALVO-HIVE 1\n[A]\n\"a\"=hex:1,2\n", 3, "expected a byte of two hex digits"},
        {"TALVO-HIVE 1\n[A]\n\"a\"=hex(x):00\n", 3, "expected a type number"},
        {"TALVO-HIVE 1\n[A]\n\"a\"=multi_sz:\"\"\n", 3, "a multi_sz string must not be empty"},
        {"TALVO-HIVE 1\n[A]\n\"a\" dword:1\n", 3, "expected '=' after the value name"},
        {std::string("TALVO-HIVE 1\n[A]\n\"a\"=sz:\"x") + '\0' + "\"\n", 3, "control character in the file"},
        {"TALVO-HIVE 1\n[A]\na=dword:1\n", 3, "expected a double quote"},
    };
    for (const auto& c : cases) {
        HiveDocument doc;
        // Each case starts with a document that already has content, to show that parsing does not
        // change it before the whole text proves valid.
        doc.createKey("Kept");
        HiveParseResult r = parseHive(c.text, doc);
        EXPECT_FALSE(r.ok) << c.text;
        EXPECT_EQ(r.line, c.line) << c.text;
        EXPECT_EQ(r.message, c.message) << c.text;
        EXPECT_TRUE(doc.keyExists("kept")) << "a failed parse must leave the document alone";
    }
}

TEST(HiveFormatTest, KeysAreCaseBlindAndKeepTheirFirstSpelling) {
    HiveDocument doc;
    // A new document already has the root and Software.
    EXPECT_TRUE(doc.keyExists(""));
    EXPECT_TRUE(doc.keyExists("SOFTWARE"));
    EXPECT_TRUE(doc.createKey("Software\\Talvo\\KTS"));
    // False because the key exists: creating the deeper path above made its parents too.
    EXPECT_FALSE(doc.createKey("software\\TALVO"));
    EXPECT_TRUE(doc.keyExists("software\\talvo"));
    // The map is indexed by the lower-case path, and the entry keeps the spelling used at
    // creation.
    EXPECT_EQ(doc.keys().at("software\\talvo\\kts").path, "Software\\Talvo\\KTS");
    // Setting a value does not create its key.
    EXPECT_FALSE(doc.setValue("Software\\Missing", {"x", REG_DWORD, {0, 0, 0, 0}}));
    EXPECT_TRUE(doc.setValue("Software\\Talvo", {"Value", REG_DWORD, {1, 0, 0, 0}}));
    // Replaces the data of the existing value; the name stays as first written.
    EXPECT_TRUE(doc.setValue("Software\\Talvo", {"VALUE", REG_DWORD, {2, 0, 0, 0}}));
    EXPECT_EQ(doc.findValue("software\\talvo", "value")->name, "Value");
    EXPECT_EQ(doc.findValue("software\\talvo", "value")->data[0], 2);
    EXPECT_TRUE(doc.deleteValue("Software\\Talvo", "vAlue"));
    EXPECT_FALSE(doc.deleteValue("Software\\Talvo", "value"));
}

TEST(HiveFormatTest, SplitsKeyPaths) {
    // An empty path is valid and has no parts, unlike a malformed path, which gives no result at
    // all.
    EXPECT_EQ(splitKeyPath("")->size(), 0u);
    EXPECT_EQ(*splitKeyPath("a\\b c\\d"), (std::vector<std::string>{"a", "b c", "d"}));
    for (const char* bad : {"\\a", "a\\", "a\\\\b", "a\nb", "\\"}) EXPECT_FALSE(splitKeyPath(bad)) << bad;
}

}  // namespace
}  // namespace talvo::platform
