/*
 * Feeds small XML inputs to parse_input with a command table made for the tests and checks what
 * the handlers get to see. Handlers and watchers append a line to g_events, and the tests compare
 * that list, so both the content and the order of the calls count. The fixture prepares a run with
 * one attribute set at the bottom of its stack, and its parse method turns a thrown engine error
 * into its code. The limit tests read from a stream without an end instead of a file.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/text/TextCommands.h"
#include "lib/EngineError.h"
#include "lib/Interpreter.h"
#include "lib/ParameterStack.h"
#include "lib/StringPool.h"
#include "lib/XmlReader.h"
#include "test/support/EngineRun.h"
#include "test/support/TempDir.h"

namespace dotra {
namespace {

// Handlers are plain functions without a place for test data, so they report through this list;
// SetUp empties it.
std::vector<std::string> g_events;

// Takes the place of the code map loader and notes the kind and path instead of opening a file.
void record_map(dotra::Run&, const std::string& path, const char* kind) {
    g_events.push_back(std::string(kind) + " " + path);
}

void leaf_start(dotra::Run& run, AttributeSet&) {
    g_events.push_back("start line " + std::to_string(current_line(run)) + " unit " +
                       std::to_string(default_unit_factor(run)));
}

// The element's own set is still on the stack when the end handler runs, so its x can be read
// here.
void leaf_end(dotra::Run& run) {
    g_events.push_back("end unit " + std::to_string(default_unit_factor(run)) + " x " +
                       inherited_text(run, "x"));
}

// The brackets make an indentation of spaces visible and its width comparable.
void indent_start(dotra::Run& run, AttributeSet&) {
    g_events.push_back("[" + std::string(inherited_text(run, "indent")) + "] unit " +
                       std::to_string(default_unit_factor(run)));
}

void failing_start(dotra::Run&, AttributeSet&) { engine_abort(kErrUnspecified, "handler failed"); }

// A null end handler means nothing is called at the closing tag. Elements missing from the table,
// such as a and g in the inputs, still nest and hand their attributes down.
constexpr CommandEntry kCommands[] = {
    {"leaf", leaf_start, leaf_end},
    {"fail", failing_start, nullptr},
    {"indent", indent_start, nullptr},
};

class XmlReaderTest : public test_support::WorkDirTest {
  protected:
    void SetUp() override {
        WorkDirTest::SetUp();
        g_events.clear();
        // Code map paths are built by putting this in front, hence the slash at its end: "/home/"
        // gives "/home/data/codemap/JIS2Unicode.txt".
        run.settings.dotrahome = "/home/";
        run.params = std::make_unique<ParameterStack>();
        // This bottom set stays for the whole test. Its empty indent is the start to which nested
        // elements add their spaces.
        auto globals = std::make_unique<AttributeSet>();
        globals->put("indent", "");
        run.params->push(std::move(globals));
    }
    void TearDown() override {
        // The loader is not tied to a run, so without this reset later tests would still call
        // record_map.
        set_code_map_loader(nullptr);
        WorkDirTest::TearDown();
    }
    // Returns 0 when the input is read to its end, otherwise the code of the engine error.
    int parse(const std::string& xml) {
        test_support::write_file("in.xml", xml);
        FilePtr in(std::fopen("in.xml", "r"));
        try {
            parse_input(run, in.get(), {{"test", kCommands}, text_family()});
        } catch (const EngineError& e) {
            return e.code();
        }
        return 0;
    }
    dotra::Run run;
};

TEST_F(XmlReaderTest, CodeMapsLoadOncePerRun) {
    set_code_map_loader(record_map);
    ASSERT_EQ(parse("<a fontencoding=\"JIS\"><b fontencoding=\"JIS\"/><c fontencoding=\"SJIS\"/>"
                    "<d fontencoding=\"UTF8\"/></a>"),
              0);
    // The second JIS causes no second load, and UTF8 asks for no map, which leaves two events.
    EXPECT_EQ(g_events, (std::vector<std::string>{"JIS /home/data/codemap/JIS2Unicode.txt",
                                                  "SJIS /home/data/codemap/SJIS2Unicode.txt"}));
    EXPECT_TRUE(run.state<CodeMapsLoaded>().jis);
    EXPECT_TRUE(run.state<CodeMapsLoaded>().sjis);
}

TEST_F(XmlReaderTest, HandlersSeeLineUnitAndOwnSet) {
    ASSERT_EQ(parse("<a scale=\"in\">\n<leaf x=\"1\" scale=\"pt\">\n</leaf></a>"), 0);
    // The leaf's own scale does not change the unit its handlers see: they get 72, the points per
    // inch of the parent's scale, not the 1 of pt.
    EXPECT_EQ(g_events, (std::vector<std::string>{"start line 2 unit 72.000000", "end unit 72.000000 x 1"}));
    EXPECT_EQ(run.params->depth(), 1u);
}

TEST_F(XmlReaderTest, HandlerErrorStopsParseAtOnce) {
    EXPECT_EQ(parse("<a><fail/><leaf x=\"1\"/></a>"), kErrUnspecified);
    // The leaf behind the failing element would have left events, so an empty list shows that no
    // handler ran after the error.
    EXPECT_TRUE(g_events.empty());
}

TEST_F(XmlReaderTest, LargeInputAcrossBlocks) {
    std::string xml = "<a>";
    for (int i = 0; i < 3000; ++i) xml += "<leaf x=\"" + std::to_string(i) + "\"/>\n";
    xml += "</a>";
    // Guards the test itself: a shorter input might fit into too few read blocks to have elements
    // cut at a block's end.
    ASSERT_GT(xml.size(), 3 * 8192u);
    ASSERT_EQ(parse(xml), 0);
    ASSERT_EQ(g_events.size(), 6000u);
    EXPECT_EQ(g_events.back(), "end unit 2.834646 x 2999");
    EXPECT_EQ(g_events[5998], "start line 3000 unit 2.834646");
}

// Every level adds three spaces to the indentation, also thousands of levels deep, without a copy of
// the whole indentation per level; an indent attribute starts a new indentation; scale reaches all
// descendants.
TEST_F(XmlReaderTest, DeepNestingIndentsEveryLevel) {
    constexpr int kDepth = 5000;
    std::string xml;
    for (int i = 0; i < kDepth; ++i) xml += i == 10 ? "<g scale=\"pt\">" : "<g>";
    xml += "<indent/><g indent=\"x\"><indent/><g><indent/></g></g>";
    for (int i = 0; i < kDepth; ++i) xml += "</g>";
    const std::size_t pool_before = run.pool->size();
    ASSERT_EQ(parse(xml), 0);
    ASSERT_EQ(g_events.size(), 3u);
    // 5000 levels of g and the indent element itself make 5001 * 3 = 15003 spaces.
    EXPECT_EQ(g_events[0], "[" + std::string(3 * (kDepth + 1), ' ') + "] unit 1.000000");
    // The x replaces the spaces gathered so far; the element below it adds three, and one more g
    // in between makes six.
    EXPECT_EQ(g_events[1], "[x   ] unit 1.000000");
    EXPECT_EQ(g_events[2], "[x      ] unit 1.000000");
    // A text stored per level would add at least 5000 entries, far above this bound.
    EXPECT_LT(run.pool->size() - pool_before, 100u);
}

void watch_x(dotra::Run&, const AttributeSet& own) {
    const char* x = own_text(own, "x");
    g_events.push_back(std::string("watch ") + (x ? x : "-"));
}

void watch_second(dotra::Run&, const AttributeSet&) { g_events.push_back("second"); }

// Watchers see every element, known or not, with its own attributes, in the order of the families and
// before the element's start handler.
TEST_F(XmlReaderTest, WatchersSeeAttributesBeforeTheHandler) {
    test_support::write_file("in.xml", "<a><leaf x=\"7\"/></a>");
    FilePtr in(std::fopen("in.xml", "r"));
    ::testing::internal::CaptureStderr();
    // The second family has no commands, yet its watcher is called. The element a has no handler,
    // so it leaves nothing but the two watcher events.
    parse_input(run, in.get(), {{"first", kCommands, watch_x}, {"second", {}, watch_second}});
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(g_events, (std::vector<std::string>{"watch -", "second", "watch 7", "second",
                                                  "start line 1 unit 2.834646", "end unit 2.834646 x 7"}));
}

// An endless input: a head, then one unit again and again (as `yes` writes into a pipe).
struct EndlessInput {
    std::string head, unit;
    // Counts the bytes handed out so far, so that the next read goes on in the middle of a unit.
    std::size_t offset = 0;
};

// Fills the whole buffer and does not return 0 for a nonempty one, so the reader meets no end of
// file.
ssize_t read_endless(void* cookie, char* buffer, std::size_t size) {
    auto* in = static_cast<EndlessInput*>(cookie);
    for (std::size_t i = 0; i < size; ++i, ++in->offset) {
        // With the head "<a>" and the nine characters of <b x="1">, offset 13 gives (13 - 3) % 9 =
        // 1, the letter b.
        buffer[i] = in->offset < in->head.size() ? in->head[in->offset]
                                                 : in->unit[(in->offset - in->head.size()) % in->unit.size()];
    }
    return static_cast<ssize_t>(size);
}

// Every endless input that would grow memory ends with a clear engine error once it reaches a limit:
// nesting depth, the parser's own memory (one endless attribute or tag), the run's texts. (Endless text
// between elements costs time, not memory.)
TEST_F(XmlReaderTest, EndlessInputStopsAtALimit) {
    struct Case {
        const char* head;
        const char* unit;
        int code;
        const char* detail;
    };
    const Case cases[] = {
        {"", "<a>\n", kErrXmlParse, "Error: elements nested deeper than 200 at line 201"},
        {"<a>", "<b x=\"1\">", kErrXmlParse, "Error: elements nested deeper than 200 at line 1"},
        {"<a x=\"", "y", kErrMemory, "Error: the input needs more than 4 MB at line 1"},
        {"<a ", "b", kErrMemory, "Error: the input needs more than 4 MB at line 1"},
        {"<a>", "<b x=\"1234567890\"/>", kErrMemory, "Error: the run's texts would take more than 2 MB"},
    };
    for (const auto& c : cases) {
        run.limits.max_depth = 200;
        run.limits.max_parser_bytes = 4u << 20;
        run.pool->set_limit(2u << 20);
        // Declared before the stream, so it outlives the stream that reads through its address.
        EndlessInput input{c.head, c.unit};
        FilePtr in(fopencookie(&input, "r", {read_endless, nullptr, nullptr, nullptr}));
        ASSERT_TRUE(in);
        int code = 0;
        std::string detail;
        ::testing::internal::CaptureStderr();
        try {
            parse_input(run, in.get(), {{"test", kCommands}});
        } catch (const EngineError& e) {
            code = e.code();
            detail = e.what();
        }
        ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(code, c.code) << c.head << c.unit;
        EXPECT_EQ(detail.rfind(c.detail, 0), 0u) << detail;
        // The cases share one run, so texts and sets left by the stopped parse are removed. The
        // bottom set from SetUp has to stay.
        run.pool->clear();
        while (run.params->depth() > 1) run.params->pop();
    }
}

// Up to the limits an input is read as usual: nesting exactly at the depth limit, and one attribute
// much larger than a read block and the parser's first buffer, delivered whole.
TEST_F(XmlReaderTest, InputWithinTheLimitsIsRead) {
    run.limits.max_depth = 300;
    std::string xml;
    // 299 g elements and the leaf make exactly the 300 levels allowed.
    for (int i = 0; i < 299; ++i) xml += "<g>";
    xml += "<leaf x=\"deep\"/>";
    for (int i = 0; i < 299; ++i) xml += "</g>";
    ASSERT_EQ(parse(xml), 0);
    EXPECT_EQ(g_events.back(), "end unit 2.834646 x deep");

    g_events.clear();
    const std::string value(3'000'000, 'v');
    run.limits.max_parser_bytes = 16u << 20;
    ASSERT_EQ(parse("<a>\n<leaf x=\"" + value + "\"/></a>"), 0);
    ASSERT_EQ(g_events.size(), 2u);
    // Compares the whole value, so a cut or a piece lost between blocks would show.
    EXPECT_EQ(g_events[1], "end unit 2.834646 x " + value);
}

}  // namespace
}  // namespace dotra
