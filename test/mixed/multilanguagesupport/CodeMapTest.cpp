#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "mixed/multilanguagesupport/CodeMap.h"

namespace dotra {
namespace {

TEST(CodeMap, LinesWithTwoHexNumbers) {
    CodeMap map;
    EXPECT_TRUE(map.add_line("0x2422 0x3042\n"));
    EXPECT_TRUE(map.add_line("82a0\t3044"));
    EXPECT_TRUE(map.add_line("  0X2121   0X3000  # comment after the pair"));
    EXPECT_FALSE(map.add_line("# comment"));
    EXPECT_FALSE(map.add_line(""));
    EXPECT_FALSE(map.add_line("0x2123"));
    EXPECT_FALSE(map.add_line("zz 0x41"));
    EXPECT_EQ(map.code(0x3042), 0x2422);
    EXPECT_EQ(map.code(0x3044), 0x82A0);
    EXPECT_EQ(map.code(0x3000), 0x2121);
    EXPECT_EQ(map.code(0x41), 0);
}

TEST(CodeMap, FirstMappingStaysAndOnlyTheBasicPlaneIsKept) {
    CodeMap map;
    EXPECT_TRUE(map.add(0x2422, 0x3042));
    EXPECT_FALSE(map.add(0x1111, 0x3042));
    EXPECT_EQ(map.code(0x3042), 0x2422);
    EXPECT_FALSE(map.add(0x2123, 0x1F600));
    EXPECT_EQ(map.code(0xF600), 0);
    EXPECT_TRUE(map.add(0x12345, 0xFFFF));  // low 16 bits of the code
    EXPECT_EQ(map.code(0xFFFF), 0x2345);
    EXPECT_TRUE(map.add_line("ffffffffffff 0x41"));  // saturates, never wraps into another value
    EXPECT_EQ(map.code(0x41), 0xFFFF);
    EXPECT_TRUE(map.add_line("1 ffffffffffff"));  // a pair, but not a code point of the plane
    EXPECT_EQ(map.code(0xFFFF), 0x2345);
}

TEST(CodeMap, FileLinesLongerThanTheLimitAreNotUsed) {
    const auto path =
        std::filesystem::temp_directory_path() / ("codemap-" + std::to_string(getpid()) + ".txt");
    {
        std::ofstream out(path);
        out << "# a map\n0x2422 0x3042\n"
            << std::string(1100, ' ') << "0x2423 0x3043\n"
            << "x" << std::string(1022, 'y') << " 0x2424 0x3044\n0x2425 0x3045";  // last line without newline
    }
    CodeMap map;
    EXPECT_TRUE(read_code_map_file(map, path.string()));
    EXPECT_EQ(map.code(0x3042), 0x2422);
    EXPECT_EQ(map.code(0x3043), 0);
    EXPECT_EQ(map.code(0x3044), 0);
    EXPECT_EQ(map.code(0x3045), 0x2425);
    std::filesystem::remove(path);
    EXPECT_FALSE(read_code_map_file(map, path.string()));
    std::filesystem::create_directory(path);  // opens, but cannot be read
    EXPECT_FALSE(read_code_map_file(map, path.string()));
    std::filesystem::remove(path);
}

// The shipped maps: complete JIS X 0208 and Shift-JIS, looked at through a few well-known characters.
TEST(CodeMap, ShippedMaps) {
    const std::string home = DOTRA_TEST_SOURCE_HOME;
    CodeMap jis, sjis;
    ASSERT_TRUE(read_code_map_file(jis, home + "/data/codemap/JIS2Unicode.txt"));
    ASSERT_TRUE(read_code_map_file(sjis, home + "/data/codemap/SJIS2Unicode.txt"));
    struct Case {
        std::uint16_t unicode, jis, sjis;
    } cases[] = {
        {0x3000, 0x2121, 0x8140},  // ideographic space
        {0x3042, 0x2422, 0x82A0},  // hiragana a
        {0x30A2, 0x2522, 0x8341},  // katakana a
        {0x65E5, 0x467C, 0x93FA},  // day
        {0x672C, 0x4B5C, 0x967B},  // book
        {0x582F, 0x7421, 0xEA9F},  // row 84, added in 1983
        {0x7199, 0x7426, 0xEAA4},  // the last code, added in 1990
        {0xFF21, 0x2341, 0x8260},  // full-width A
        {0x0041, 0, 0x41},         // Latin A: single byte in Shift-JIS only
        {0xFF71, 0, 0xB1},         // half-width katakana a
    };
    for (const Case& c : cases) {
        EXPECT_EQ(jis.code(c.unicode), c.jis) << std::hex << c.unicode;
        EXPECT_EQ(sjis.code(c.unicode), c.sjis) << std::hex << c.unicode;
    }
    int jis_count = 0, sjis_count = 0;
    for (unsigned u = 0; u < 0x10000; ++u) {
        jis_count += jis.code(static_cast<std::uint16_t>(u)) != 0;
        sjis_count += sjis.code(static_cast<std::uint16_t>(u)) != 0;
    }
    EXPECT_EQ(jis_count, 6879);             // all characters of JIS X 0208
    EXPECT_EQ(sjis_count, 6879 + 94 + 63);  // the same, ASCII and the half-width katakana
}

}  // namespace
}  // namespace dotra
