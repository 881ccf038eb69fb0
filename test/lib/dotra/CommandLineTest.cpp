/*
 * Checks how the program reads its command line before the engine gets it. The read helper calls
 * read_command_line with a program name in front and collects the error output, so tests can
 * compare the action, the arguments passed on and the messages. The edit distance, the search for
 * a near name and the list of global variables are tested directly.
 */
#include "lib/dotra/CommandLine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace dotra_program {
namespace {

// Reads a command line with its messages going to a scratch file; returns the result and the messages.
struct Read {
    CommandLine line;
    std::string err;
};

Read read(std::vector<std::string> args) {
    args.insert(args.begin(), "dotra");
    std::FILE* err = std::tmpfile();
    // The messages start out empty, since they can be read back only after the call has written
    // them.
    Read r{read_command_line(std::move(args), stdout, err), {}};
    // Needed between writing and reading the same stream, and it moves back to the first message.
    std::rewind(err);
    char buffer[4096];
    // At most 4096 bytes are kept; anything longer would be missing from the comparison.
    std::size_t n = std::fread(buffer, 1, sizeof buffer, err);
    r.err.assign(buffer, n);
    std::fclose(err);
    return r;
}

TEST(EditDistance, CountsTranspositionsAsOneEdit) {
    struct Case {
        const char* a;
        const char* b;
        std::size_t distance;
    };
    // The swapped letters in "resolutoin" cost 1 instead of 2. From "ca" to "abc" it takes 3,
    // because a swapped pair may not be edited again; otherwise a swap to "ac" and an inserted b
    // would make it 2.
    for (const Case c :
         {Case{"resolutoin", "resolution", 1}, Case{"dotrd", "dotrad", 1}, Case{"hlep", "help", 1},
          Case{"", "abc", 3}, Case{"abc", "abc", 0}, Case{"kitten", "sitting", 3}, Case{"ca", "abc", 3}})
        EXPECT_EQ(edit_distance(c.a, c.b), c.distance) << c.a << " " << c.b;
}

TEST(Nearest, OnlyAClearlyNearestCandidate) {
    const std::vector<std::string> names = {"dotrad", "dotrad2", "dotgrid", "dpi", "resolution"};
    EXPECT_EQ(nearest("resolutoin", names), "resolution");
    // dotrad is one edit away and dotrad2 two, so there is a single nearest name, unlike in the
    // next case.
    EXPECT_EQ(nearest("dotrd", names), "dotrad");
    EXPECT_EQ(nearest("dotrad3", names), "");  // dotrad and dotrad2 are equally near
    EXPECT_EQ(nearest("zzzzzz", names), "");   // nothing near enough
    EXPECT_EQ(nearest("dp", names), "dpi");
}

TEST(GlobalVariableNames, AreTheInheritedAttributesOfTheElementReference) {
    const auto& names = global_variable_names();
    for (const char* known : {"dotrad", "dotrad2", "dotoffset", "dpi", "pageaddr", "basex", "bleed",
                              "cropmarks", "spotplatename", "resolution", "scale", "indent"})
        EXPECT_NE(std::find(names.begin(), names.end(), known), names.end()) << known;
    // Attributes that elements read only from themselves are no global variables.
    for (const char* own_only : {"width", "height", "patx", "version", "data", "name"})
        EXPECT_EQ(std::find(names.begin(), names.end(), own_only), names.end()) << own_only;
    // The order is part of what callers may rely on, besides the content.
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
}

TEST(CommandLine, DashStandsForStandardInputAndOutput) {
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> engine_args;
    };
    // The dash is replaced according to its switch: /dev/stdin after -i, stdout after -o. An
    // attached value stays attached, so the number of arguments does not change.
    const Case cases[] = {
        {{"-i", "-", "-o", "-"}, {"dotra", "-i", "/dev/stdin", "-o", "stdout"}},
        {{"-i-", "-o-"}, {"dotra", "-i/dev/stdin", "-ostdout"}},
        {{"-i", "in.xml", "-o", "stdout"}, {"dotra", "-i", "in.xml", "-o", "stdout"}},
        // Values are values: a "-" after -g or -- name is passed on as it is.
        {{"-g", "-", "--dotrad", "-"}, {"dotra", "-g", "-", "--dotrad", "-"}},
    };
    for (const Case& c : cases) {
        Read r = read(c.args);
        EXPECT_EQ(r.line.action, CommandLine::Action::run) << r.err;
        EXPECT_EQ(r.line.args, c.engine_args);
    }
}

// Standard input cannot be read twice; the program copies it for the two passes of the black-and-white
// mode, and only then.
TEST(CommandLine, KnowsWhenStandardInputIsReadTwice) {
    struct Case {
        std::vector<std::string> args;
        std::size_t stdin_arg;
        bool attached;
        bool two_passes;
    };
    // stdin_arg is an index with the program name at 0: in "-i - -pbw" the dash is at 2, in "-d4
    // -i-" the switch that carries it. 0 means standard input is not named. Two passes belong to
    // renderer 4, chosen by -pbw or -d4; a later -d1 or an image map takes them away.
    const Case cases[] = {
        {{"-i", "-", "-pbw"}, 2, false, true},
        {{"-d4", "-i-"}, 2, true, true},
        {{"-i", "-", "-pbw", "-d1"}, 2, false, false},
        {{"-i", "-", "-pbw", "-x", "map.xml"}, 2, false, false},
        {{"-i", "-", "-pb+"}, 2, false, false},
        {{"-i", "in.xml", "-pbw"}, 0, false, true},
    };
    for (const Case& c : cases) {
        Read r = read(c.args);
        EXPECT_EQ(r.line.stdin_arg, c.stdin_arg) << c.args[0] << " " << c.args[1];
        // With index 0 there is no argument that stdin_attached could describe, so it is not
        // compared.
        if (c.stdin_arg) {
            EXPECT_EQ(r.line.stdin_attached, c.attached) << c.args[0];
        }
        EXPECT_EQ(r.line.two_passes, c.two_passes) << c.args[0] << " " << c.args[1];
    }
}

TEST(CommandLine, VerboseFollowsTheToggles) {
    EXPECT_FALSE(read({"-i", "a.xml"}).line.verbose);
    EXPECT_TRUE(read({"-!", "-i", "a.xml"}).line.verbose);
    EXPECT_FALSE(read({"-!", "-!"}).line.verbose);
    EXPECT_FALSE(read({"-o", "-!"}).line.verbose);  // the value of -o, not a switch
}

TEST(CommandLine, RefusedLinesExitWithTwo) {
    // The program is stricter here than the engine's switch reader, which accepts -12 in its own
    // tests. The ending of the output name is refused in capitals as well.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"-z"}, {"--resolutoin", "300"}, {"-o", "a.png"}, {"-o", "a.PDF"}, {"-fq"}, {"-12"}, {"-"}}) {
        Read r = read(args);
        EXPECT_EQ(r.line.action, CommandLine::Action::exit) << args[0];
        EXPECT_EQ(r.line.exit_code, kUsageExit) << args[0];
        EXPECT_NE(r.err.find("Try 'dotra --help' for more information.\n"), std::string::npos) << r.err;
    }
}

TEST(CommandLine, MalformedLinesNameTheArgument) {
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    // A second input is refused in both forms, although the engine's reader lets an attached one
    // pass. The message repeats the argument as it was typed, "-i b.xml" or "-ib.xml".
    const Case cases[] = {
        {{"-o"}, "dotra: -o needs a value\n"},
        {{"-i", "a.xml", "-o", ""}, "dotra: -o needs a value\n"},
        {{"--"}, "dotra: '--' needs a name and a value: --name value\n"},
        {{"--dotrad"}, "dotra: --dotrad needs a value\n"},
        {{"-i", "a.xml", "stray"},
         "dotra: stray argument 'stray': switches begin with - and global variables with --\n"},
        {{"-i", "a.xml", "-i", "b.xml"}, "dotra: -i b.xml: only one input file may be given\n"},
        {{"-ia.xml", "-ib.xml"}, "dotra: -ib.xml: only one input file may be given\n"},
    };
    for (const Case& c : cases) {
        Read r = read(c.args);
        EXPECT_EQ(r.line.exit_code, kUsageExit) << c.message;
        // Compared whole, so a refused line yields one message and the hint, and nothing else.
        EXPECT_EQ(r.err, std::string(c.message) + "Try 'dotra --help' for more information.\n");
    }
    // A value that looks like a switch is still the value.
    EXPECT_EQ(read({"-o", "-!", "-i", "a.xml"}).line.action, CommandLine::Action::run);
    // As a switch -z is refused; as the value of --title it passes.
    EXPECT_EQ(read({"--title", "-z", "-i", "a.xml"}).line.action, CommandLine::Action::run);
}

}  // namespace
}  // namespace dotra_program
