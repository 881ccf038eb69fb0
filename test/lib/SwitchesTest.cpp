/*
 * Checks how an argument list turns into run settings and global variables. The arguments of a
 * test go through parse, which calls read_switches to fill the run and the globals and then
 * derive_settings on both, so the expectations cover the two steps together. Malformed lists go
 * through switch_error, which turns the thrown EngineError into its text. A new run is made per
 * call, so no settings carry over from one list to the next.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/EngineError.h"
#include "lib/ParameterStack.h"
#include "lib/Switches.h"
#include "test/support/Capture.h"

namespace dotra {
namespace {

// Keeps the argument list beside the run and the globals because read_switches may rewrite it, and
// a test looks at the rewritten form.
struct Parsed {
    dotra::Run run;
    AttributeSet globals;
    std::vector<std::string> args;
    SwitchResult result = SwitchResult::proceed;
};

// Reads the switches and derives the settings, as a run does.
std::unique_ptr<Parsed> parse(std::vector<std::string> args) {
    auto p = std::make_unique<Parsed>();
    p->args = std::move(args);
    // The program name takes index 0, so the first argument of a test is found at args[1].
    p->args.insert(p->args.begin(), "dotra");
    p->result = read_switches(p->run, p->args, p->globals);
    // Has to follow read_switches, as it works from the settings and globals that the switches
    // have just filled in.
    derive_settings(p->run, p->globals);
    return p;
}

// Returns the text of the switch error, or "(no error)" when parsing goes through. Standard output
// is captured and dropped meanwhile, and an engine error with another code fails the calling test.
std::string switch_error(std::vector<std::string> args) {
    std::string error = "(no error)";
    test_support::captured_stdout([&] {
        try {
            parse(std::move(args));
        } catch (const EngineError& e) {
            EXPECT_EQ(e.code(), kErrSwitch);
            error = e.what();
        }
    });
    return error;
}

TEST(SwitchesTest, MalformedSwitchesAreSwitchErrors) {
    struct Case {
        std::vector<std::string> args;
        const char* detail;
    };
    // An empty value counts as a missing one. A second -i with a separate value ends in the same
    // error as a stray word, whereas the attached form -ib.xml is accepted in the next test and
    // has no effect.
    const Case cases[] = {
        {{"-o"}, "Secondary parameter required but missing"},
        {{"-o", ""}, "Secondary parameter required but missing"},
        {{"-i", "a.xml", "-i", "b.xml"}, "Parameters should be preceded with - or --"},
        {{"stray"}, "Parameters should be preceded with - or --"},
        {{"--"}, "Parameter format is --parametername parametervalue"},
        {{"--", "value"}, "Parameter format is --parametername parametervalue"},
        {{"--dotrad"}, "Parameter format is --parametername parametervalue"},
    };
    for (const auto& c : cases) EXPECT_EQ(switch_error(c.args), c.detail) << c.args.back();
}

TEST(SwitchesTest, ValuesAttachedOrSeparateAndFirstInputWins) {
    // The value of -g is one argument, so the -dQUIET and -r300 inside it stay text and are not
    // read as switches.
    auto a = parse({"-oout1.ps", "-ia.xml", "-ib.xml", "--dotrad", "0.05mm", "-g", "-dQUIET -r300"});
    EXPECT_EQ(a->run.settings.output_path, "out1.ps");
    EXPECT_EQ(a->run.settings.input_file, "a.xml");
    EXPECT_STREQ(a->globals.find("dotrad"), "0.05mm");
    EXPECT_EQ(a->run.settings.gs_options, "-dQUIET -r300");
    // A switch that needs a value takes the next argument even if that begins with a dash.
    auto b = parse({"-o", "out2.ps", "-i", "-dash.xml"});
    EXPECT_EQ(b->run.settings.output_path, "out2.ps");
    EXPECT_EQ(b->run.settings.input_file, "-dash.xml");
}

TEST(SwitchesTest, FlagsToggle) {
    auto twice = parse({"-f", "-f", "-q", "-b", "-!"});
    EXPECT_FALSE(twice->run.settings.ps_forms);
    EXPECT_TRUE(twice->run.settings.quiet);
    EXPECT_FALSE(twice->run.settings.bitmap_separation);
    EXPECT_TRUE(twice->run.settings.verbose);
    auto images = parse({"-.", "-x", "map.xml"});
    EXPECT_TRUE(images->run.settings.null_pattern);
    EXPECT_STREQ(images->globals.find("backgroundimage"), "1");
    EXPECT_STREQ(images->globals.find("dpi"), "0");
    EXPECT_STREQ(images->globals.find("dotscale"), "1.0");
}

TEST(SwitchesTest, ImageMapSwapsRenderer) {
    // An image map exchanges renderers 0 and 1: without -d the usual 1 becomes 0, and an explicit
    // -d0 becomes 1.
    EXPECT_EQ(renderer_number(parse({"-x", "m.xml"})->run.settings.dot_renderer), 0);
    EXPECT_EQ(renderer_number(parse({"-x", "m.xml", "-d0"})->run.settings.dot_renderer), 1);
    // The prolog chosen with -p gives way to the default one when an image map is given.
    EXPECT_EQ(parse({"-x", "m.xml", "-pk2cmy"})->run.settings.prolog_name, "default");
}

TEST(SwitchesTest, PrologKinds) {
    struct Case {
        const char* arg;
        int kind;
        const char* file;
        int renderer;
    };
    // A name without a kind of its own gets kind 6 and becomes the stem of the file, so a bare -p
    // yields "data/prolog/.inc". The -pb+ and -pbw forms stay with the default prolog and differ
    // in the renderer, 5 or 4.
    const Case cases[] = {
        {"-pk2cmy", 1, "data/prolog/k2cmy.inc", 1},   {"-ptwocomp", 2, "data/prolog/twocomp.inc", 1},
        {"-ppdfx1a", 3, "data/prolog/pdfx1a.inc", 1}, {"-praw", 4, "data/prolog/raw.inc", 1},
        {"-pfoo", 6, "data/prolog/foo.inc", 1},       {"-p", 6, "data/prolog/.inc", 1},
        {"-pb+", 0, "data/prolog/default.inc", 5},    {"-pbw", 0, "data/prolog/default.inc", 4},
    };
    for (const auto& c : cases) {
        auto p = parse({c.arg});
        EXPECT_EQ(prolog_number(p->run.settings.prolog_kind), c.kind) << c.arg;
        EXPECT_EQ(p->run.settings.prolog_file, c.file) << c.arg;
        EXPECT_EQ(renderer_number(p->run.settings.dot_renderer), c.renderer) << c.arg;
    }
    auto bw = parse({"-pbw"});
    EXPECT_EQ(bw->args[1], "-pb+");  // the second pass reads the rewritten argument
    std::string long_name(100, 'n');
    // Uncut, the file name would have 12 + 100 + 4 = 116 characters; it is cut to 63 without an
    // error.
    EXPECT_EQ(parse({"-p" + long_name})->run.settings.prolog_file.size(), 63u);
}

TEST(SwitchesTest, PresetsAndNumbers) {
    // One switch can set several globals: -c 1mm shows up both as cropmarks and as bleed.
    auto laser = parse({"-l", "-c", "1mm", "-12", "-d3", "-r300,600"});
    EXPECT_STREQ(laser->globals.find("dotrad"), "0.03mm");
    EXPECT_STREQ(laser->globals.find("dotrad2"), "0.045mm");
    EXPECT_STREQ(laser->globals.find("dpi"), "600");
    EXPECT_STREQ(laser->globals.find("cropmarks"), "1");
    EXPECT_STREQ(laser->globals.find("bleed"), "1mm");
    EXPECT_EQ(laser->run.settings.printer, 1);
    EXPECT_EQ(renderer_number(laser->run.settings.dot_renderer), 3);
    EXPECT_EQ(laser->run.settings.image_resolutions, (std::vector<double>{300, 600}));
    EXPECT_TRUE(parse({"-rabc"})->run.settings.image_resolutions.empty());
    // A value that is not a finite number ends the list.
    EXPECT_TRUE(parse({"-rnan"})->run.settings.image_resolutions.empty());
    // Reading stops at the bad value, so the valid 600 behind it is dropped too.
    EXPECT_EQ(parse({"-r300,inf,600"})->run.settings.image_resolutions, (std::vector<double>{300}));
    // 1e99 ends the list just as inf does, although a double can hold it.
    EXPECT_EQ(parse({"-r300,1e99"})->run.settings.image_resolutions, (std::vector<double>{300}));
    // The list holds at most 12 resolutions; the thirteenth is dropped without an error.
    EXPECT_EQ(parse({"-r", "1,2,3,4,5,6,7,8,9,10,11,12,13"})->run.settings.image_resolutions.size(), 12u);
    EXPECT_EQ(renderer_number(parse({"-dxyz"})->run.settings.dot_renderer), 1);
}

// Unlike the paths in the next test, these texts are shortened silently, to 15, 31 and 255
// characters.
TEST(SwitchesTest, LongValuesAreCutToCapacity) {
    std::string long_text(400, 'a');
    auto p = parse({"-e", long_text, "-@", long_text, "-u", long_text});
    EXPECT_EQ(p->run.settings.image_device.size(), 15u);
    EXPECT_EQ(p->run.settings.conversion_query.size(), 31u);
    EXPECT_EQ(p->run.settings.image_base_url.size(), 255u);
}

// A cut path would name another file, so paths longer than their capacity are refused.
TEST(SwitchesTest, LongPathsAreRefused) {
    // The limit itself still passes: 255 characters are stored uncut, and one more is an error.
    const std::string fits(255, 'a');
    const std::string too_long = std::string(252, 'a') + ".pdf";  // 256 characters
    for (const char* path_switch : {"-i", "-o", "-x", "-t"}) {
        EXPECT_EQ(switch_error({path_switch, fits}), "(no error)") << path_switch;
        EXPECT_EQ(
            switch_error({path_switch, too_long}),
            std::string("Error: the path given with ") + path_switch + " has 256 characters, more than 255")
            << path_switch;
    }
    EXPECT_EQ(parse({"-o", fits})->run.settings.output_path, fits);
}

TEST(SwitchesTest, UnknownLetterPrintsUsage) {
    std::unique_ptr<Parsed> p;
    // The unknown -z ends the reading before -o is looked at; otherwise the missing value of -o
    // would be thrown as a switch error.
    const std::string out = test_support::captured_stdout([&] { p = parse({"-z", "-o"}); });
    EXPECT_EQ(p->result, SwitchResult::usage);
    // Searching backwards from position 0 can match nowhere but at the start, so the banner must
    // come first.
    EXPECT_EQ(out.rfind("\n-- Generic Talvo Pattern Application Tool (DOTRA) 1.67 --\n", 0), 0u);
    EXPECT_NE(out.find("-! toggle verbose debug printouts\n"), std::string::npos);
}

}  // namespace
}  // namespace dotra
