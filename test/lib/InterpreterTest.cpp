#include "lib/Interpreter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "lib/EngineError.h"
#include "lib/EngineLog.h"
#include "lib/ParameterStack.h"
#include "lib/StringPool.h"

namespace dotra {
namespace {

// A run with a switch dictionary at the bottom of its parameter stack.
class InterpreterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        run.params = std::make_unique<ParameterStack>();
        auto globals = std::make_unique<AttributeSet>();
        globals->put("indent", "");
        run.params->push(std::move(globals));
    }
    AttributeSet& open(std::initializer_list<std::pair<const char*, const char*>> attributes) {
        auto set = std::make_unique<AttributeSet>();
        for (auto [name, value] : attributes) set->put(name, run_text(run, value));
        AttributeSet& ref = *set;
        run.params->push(std::move(set));
        return ref;
    }
    dotra::Run run;
};

TEST(StringDictionaryTest, ExactCaseSensitiveLookupAndReplace) {
    StringDictionary<int> dict;
    dict.insert("page", 1);
    dict.insert("", 2);
    dict.insert("\xff\x01", 3);
    dict.insert("page", 4);
    ASSERT_NE(dict.find("page"), nullptr);
    EXPECT_EQ(*dict.find("page"), 4);
    EXPECT_EQ(*dict.find(""), 2);
    EXPECT_EQ(*dict.find("\xff\x01"), 3);
    EXPECT_EQ(dict.find("Page"), nullptr);
    EXPECT_EQ(dict.find("pag"), nullptr);
    EXPECT_EQ(dict.find("pages"), nullptr);
}

TEST(StringPoolTest, TextsStayValidUntilReleased) {
    StringPool pool;
    const char* a = pool.copy("alpha");
    const char* b = pool.copy("beta");
    for (int i = 0; i < 1000; ++i) pool.copy("filler");
    EXPECT_STREQ(a, "alpha");
    pool.release(a);
    EXPECT_STREQ(b, "beta");
    EXPECT_EQ(pool.size(), 1001u);
    pool.clear();
    EXPECT_EQ(pool.size(), 0u);
}

TEST(StringPoolTest, RefusesTextsPastItsLimit) {
    StringPool pool;
    pool.set_limit(1000);
    pool.copy(std::string(800, 'a'));
    try {
        pool.copy(std::string(200, 'b'));
        FAIL() << "no engine error";
    } catch (const EngineError& e) {
        EXPECT_EQ(e.code(), kErrMemory);
        EXPECT_EQ(std::string(e.what()).rfind("Error: the run's texts would take more than 0 MB", 0), 0u);
    }
    EXPECT_THROW(pool.alloc(SIZE_MAX), EngineError);  // no overflow in the count
    pool.clear();
    EXPECT_EQ(pool.bytes(), 0u);
    EXPECT_STREQ(pool.copy(std::string(800, 'c')), std::string(800, 'c').c_str());
}

// Lookups through the stack stay right when sets below the top gain names and when sets are popped.
TEST_F(InterpreterTest, LookupsFollowNamesAddedBelowTheTop) {
    AttributeSet& outer = open({{"x", "1"}});
    AttributeSet& middle = open({});
    open({{"y", "3"}});
    middle.put("x", "2");  // below the top, above outer
    outer.put("z", "0");
    EXPECT_STREQ(inherited_text(run, "x"), "2");
    EXPECT_EQ(nearest_holder(run, "x"), &middle);
    EXPECT_STREQ(inherited_text(run, "z"), "0");
    run.params->top()->put("x", "4");
    EXPECT_STREQ(inherited_text(run, "x"), "4");
    run.params->pop();
    EXPECT_STREQ(inherited_text(run, "x"), "2");
    EXPECT_EQ(inherited_text(run, "y"), nullptr);
    run.params->pop();
    EXPECT_STREQ(inherited_text(run, "x"), "1");
    auto popped = run.params->pop();
    popped->put("w", "5");  // off the stack: not seen
    EXPECT_EQ(inherited_text(run, "x"), nullptr);
    EXPECT_EQ(inherited_text(run, "w"), nullptr);
    EXPECT_STREQ(inherited_text(run, "indent"), "");
}

TEST_F(InterpreterTest, NumbersReadLikeScanf) {
    auto& own = open({{"a", "12.7"}, {"b", "  -3xyz"}, {"c", "abc"}, {"d", "99999999999"}, {"e", ""}});
    EXPECT_EQ(own_integer(own, "a", 5), 12);
    EXPECT_DOUBLE_EQ(own_number(own, "a", 5), 12.7);
    EXPECT_EQ(own_integer(own, "b", 5), -3);
    EXPECT_DOUBLE_EQ(own_number(own, "b", 5), -3);
    EXPECT_EQ(own_integer(own, "c", 5), 5);
    EXPECT_DOUBLE_EQ(own_number(own, "c", 5.5), 5.5);
    EXPECT_EQ(own_integer(own, "d", 5), 2147483647);
    EXPECT_EQ(own_integer(own, "e", 5), 5);
    EXPECT_EQ(own_integer(own, "missing", 7), 7);
}

TEST_F(InterpreterTest, InnerAttributeWinsAndOuterReturnsAfterPop) {
    run.params->top()->put("dotrad", "0.03mm");
    open({{"x", "1"}, {"dotrad", "0.05mm"}});
    EXPECT_STREQ(inherited_text(run, "dotrad"), "0.05mm");
    auto& inner = open({{"x", "2"}});
    EXPECT_STREQ(inherited_text(run, "x"), "2");
    EXPECT_EQ(inherited_integer(run, "x", 0), 2);
    EXPECT_EQ(nearest_holder(run, "x"), &inner);
    run.params->pop();
    EXPECT_STREQ(inherited_text(run, "x"), "1");
    run.params->pop();
    EXPECT_STREQ(inherited_text(run, "dotrad"), "0.03mm");
    EXPECT_EQ(inherited_text(run, "x"), nullptr);
    EXPECT_DOUBLE_EQ(inherited_number(run, "x", 4.5), 4.5);
}

TEST_F(InterpreterTest, SetOwnNumberWritesSixteenDecimalsAndKeepsOldTexts) {
    auto& own = open({{"basex", "1"}});
    const char* before = own_text(own, "basex");
    set_own_number(run, own, "basex", 2.5);
    EXPECT_STREQ(own_text(own, "basex"), "2.5000000000000000");
    EXPECT_STREQ(before, "1");  // texts stay in the pool
    set_own_text(run, own, "name", "n");
    EXPECT_STREQ(own_text(own, "name"), "n");
}

TEST_F(InterpreterTest, LengthsInEveryUnit) {
    struct Case {
        const char* text;
        double points;
    };
    const Case cases[] = {
        {"12 mm", 12 * 2.834645669291339},
        {"12mm", 12 * 2.834645669291339},
        {"12mmx", 12 * 2.834645669291339},  // unknown word: default unit (mm)
        {"12MM", 12 * 2.834645669291339},
        {"abc", 0},
        {"-3cm", -3 * 28.346456692913385},
        {"1in", 72},
        {"5pt", 5},
        {"8tu", 8 * 0.1062992125984252},
        {"1td", 0.8503937007874016},
        {"1tp", 52.7244094488189},
        {"1tm", 69.73228346456693},
        {"1tm10", 69.73228346456693},
        {"1tm8", 63.77952755905512},
        {"1tm6", 57.82677165354331},
        {"1000um", 2.8346456692913387},
        {"2", 2 * 2.834645669291339},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(read_length(run, c.text, -1), c.points) << c.text;
    EXPECT_DOUBLE_EQ(read_length(run, nullptr, 42), 42);
    run.unit = 72;
    EXPECT_DOUBLE_EQ(read_length(run, "1", 0), 72);
    EXPECT_DOUBLE_EQ(read_length(run, "1 xx", 0), 72);
    EXPECT_DOUBLE_EQ(default_unit_factor(run), 72);
}

TEST(UnitTest, ScaleTexts) {
    EXPECT_DOUBLE_EQ(scale_unit_factor(nullptr), 2.834645669291339);
    EXPECT_DOUBLE_EQ(scale_unit_factor("in"), 72);
    EXPECT_DOUBLE_EQ(scale_unit_factor("2"), 2);
    EXPECT_DOUBLE_EQ(scale_unit_factor("inch"), 2.834645669291339);
    EXPECT_DOUBLE_EQ(scale_unit_factor(""), 2.834645669291339);
    EXPECT_EQ(unit_factor("MM"), 0);
}

// Infinity, not-a-number and numbers beyond the input range read as no number: the default applies.
TEST_F(InterpreterTest, NumbersThatAreNotFiniteOrTooLargeKeepTheDefault) {
    for (const char* text :
         {"nan", "-nan", "NAN(1)", "inf", "-Infinity", "1e999", "-1e16", "0x1p60", "nanmm", "1e308mm"}) {
        auto& own = open({{"v", text}});
        EXPECT_DOUBLE_EQ(own_number(own, "v", 5.5), 5.5) << text;
        EXPECT_DOUBLE_EQ(inherited_number(run, "v", -2), -2) << text;
        EXPECT_DOUBLE_EQ(read_length(run, text, -1), -1) << text;
        EXPECT_DOUBLE_EQ(scale_unit_factor(text), 2.834645669291339) << text;
        run.params->pop();
    }
    // The largest input number itself is a number; as inches it is beyond the range in points.
    EXPECT_DOUBLE_EQ(parse_number("1e15", 0), 1e15);
    EXPECT_DOUBLE_EQ(read_length(run, "1e15pt", -1), 1e15);
    EXPECT_DOUBLE_EQ(read_length(run, "1e15in", -1), -1);
    run.unit = 1e10;  // a huge default unit: the product leaves the range
    EXPECT_DOUBLE_EQ(read_length(run, "1e10", -1), -1);
}

TEST(RunTest, RunsAreApartFromEachOther) {
    dotra::Run outer;
    {
        dotra::Run inner;
        inner.unit = 1;
        inner.result.code = kErrIo;
        EXPECT_EQ(inner.messages, &standard_messages());
    }
    EXPECT_DOUBLE_EQ(outer.unit, 2.834645669291339);
    EXPECT_EQ(outer.settings.output_path, "out.ps");
    EXPECT_EQ(outer.result.code, 0);
    EXPECT_EQ(outer.messages, &standard_messages());
}

}  // namespace
}  // namespace dotra
