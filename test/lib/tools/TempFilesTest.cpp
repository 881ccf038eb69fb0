/*
 * Checks where temporary files and directories are made and what happens when no place takes them.
 * The places are tried in order: the current directory, the output's directory, then TMPDIR or
 * /tmp; a TempDirectoryScope replaces that list with one directory for its thread. The tests steer
 * this through process-wide state, the working directory and TMPDIR, using objects that live for
 * one test or one case.
 */
#include "lib/tools/TempFiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <thread>

#include "lib/EngineError.h"
#include "test/lib/tools/TestFiles.h"

namespace dotra {
namespace {

// Sets or unsets TMPDIR for one test and restores it afterwards.
class TmpdirOverride {
  public:
    explicit TmpdirOverride(const char* value) {
        // The value is copied because the setenv or unsetenv below may invalidate the pointer from
        // getenv. had_ tells a variable that was unset from one that was set but empty.
        if (const char* old = std::getenv("TMPDIR")) saved_ = old, had_ = true;
        if (value)
            setenv("TMPDIR", value, 1);
        else
            unsetenv("TMPDIR");
    }
    ~TmpdirOverride() {
        if (had_)
            setenv("TMPDIR", saved_.c_str(), 1);
        else
            unsetenv("TMPDIR");
    }

  private:
    std::string saved_;
    bool had_ = false;
};

TEST(TempDirectories, CurrentThenBesideTheOutputThenTmpdir) {
    struct Case {
        const char* near_path;
        const char* tmpdir;
        std::vector<std::string> dirs;
    };
    // Directories come back with a final slash, "" being the current one. An output without a
    // directory part, "stdout" included, adds no entry; an unset or empty TMPDIR means /tmp/; and
    // a directory already listed is not repeated, as /tmp/doc.pdf shows.
    const Case cases[] = {
        {"out/doc.pdf", "/var/tmp", {"", "out/", "/var/tmp/"}},
        {"doc.pdf", "/var/tmp/", {"", "/var/tmp/"}},
        {"stdout", nullptr, {"", "/tmp/"}},
        {"/doc.pdf", "", {"", "/", "/tmp/"}},
        {"/tmp/doc.pdf", nullptr, {"", "/tmp/"}},
    };
    for (const Case& c : cases) {
        // Made anew for each case, so TMPDIR is restored before the next case sets its own.
        TmpdirOverride tmpdir(c.tmpdir);
        EXPECT_EQ(temp_directories(c.near_path), c.dirs) << c.near_path;
    }
}

// A run given a directory of its own makes every temporary there, on its own thread only, and the
// usual places come back when the scope ends (scopes nest).
TEST(TempDirectoryScope, OneDirectoryForThisThreadWhileItLives) {
    test::TempDir dir;
    test::WorkingDir cwd(dir.path());
    ::mkdir("private", 0700);
    {
        const TempDirectoryScope scope("private");
        // The scope's directory stands alone: neither the current directory nor out/ is left as a
        // fallback.
        EXPECT_EQ(temp_directories("out/doc.pdf"), std::vector<std::string>{"private/"});
        const std::string file = make_temp_file("preconv%s.ps", "doc.pdf");
        // rfind with position 0 can match just at the start, so this is a prefix test.
        EXPECT_EQ(file.rfind("private/preconv", 0), 0u) << file;
        const std::string made = make_temp_directory("layout%s", "doc.pdf");
        EXPECT_EQ(made.rfind("private/layout", 0), 0u) << made;
        {
            // An empty name inside a scope brings the current directory back to the front of the
            // list; when inner ends, the outer scope's private/ applies again.
            const TempDirectoryScope inner("");
            EXPECT_EQ(temp_directories("doc.pdf").front(), "");
        }
        EXPECT_EQ(temp_directories("doc.pdf"), std::vector<std::string>{"private/"});
        std::vector<std::string> other;
        // join comes before other is read, so the two threads do not touch the vector at the same
        // time.
        std::thread([&] { other = temp_directories("doc.pdf"); }).join();
        EXPECT_EQ(other.front(), "") << "another thread keeps the usual places";
    }
    EXPECT_EQ(temp_directories("doc.pdf").front(), "");
}

// A private directory that takes nothing is an error naming it, not a fall back to the current directory.
TEST(TempDirectoryScope, AMissingDirectoryIsAnErrorNotTheCurrentDirectory) {
    test::TempDir dir;
    test::WorkingDir cwd(dir.path());
    // "gone" is deliberately not created. The try_ form then returns an empty path and puts the
    // reason into failure, and the directory must still be empty at the end.
    const TempDirectoryScope scope("gone");
    std::string failure;
    EXPECT_EQ(try_make_temp_file("preconv%s.ps", "doc.pdf", failure), "");
    EXPECT_NE(failure.find("gone/ (No such file or directory)"), std::string::npos) << failure;
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(MakeTempFile, EveryCallMakesANewFileOfThePattern) {
    test::TempDir dir;
    test::WorkingDir cwd(dir.path());
    const std::regex name("preconv[0-9a-f]{8}\\.ps");
    // A path handed out twice would be stored once, so the final size proves that all 600 differ.
    std::set<std::string> made;
    for (int i = 0; i < 600; ++i) {
        std::string path = make_temp_file("preconv%s.ps", "out.pdf");
        // regex_match has to match the whole path, so this also shows that the file lies in the
        // current directory, with no directory in front.
        EXPECT_TRUE(std::regex_match(path, name)) << path;
        EXPECT_TRUE(test::exists(path)) << path;
        made.insert(path);
    }
    EXPECT_EQ(made.size(), 600u);  // more calls than the counter has values within one clock tick
}

TEST(MakeTempFile, AnUnwritableCurrentDirectoryFallsBackToTheOutputsDirectory) {
    test::TempDir out;
    test::WorkingDir cwd("/proc");  // nobody creates files here, not even root
    // The first place, /proc, refuses the file, so the output's own directory, second in the list,
    // must take it.
    std::string path = make_temp_file("gsver%s.txt", (out.path() / "doc.pdf").string());
    EXPECT_EQ(path.rfind(out.path().string() + "/gsver", 0), 0u) << path;
    EXPECT_TRUE(test::exists(path));

    test::TempDir tmp;
    // Declared after tmp and so destroyed before it: TMPDIR is restored while the directory object
    // still exists.
    TmpdirOverride tmpdir(tmp.path().c_str());
    // "stdout" offers no directory of its own, which leaves TMPDIR as the one place after /proc.
    std::string dir = make_temp_directory("layout%s", "stdout");
    EXPECT_EQ(dir.rfind(tmp.path().string() + "/layout", 0), 0u) << dir;
    struct stat info {};
    ASSERT_EQ(stat(dir.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    // A temporary directory is open to its owner alone; the mask drops the file type bits and
    // leaves the permissions.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST(MakeTempFile, NoPlaceForTheFileNamesEveryDirectoryTried) {
    test::WorkingDir cwd("/proc");
    // With /proc as the current directory, "stdout" as the output and a TMPDIR that does not
    // exist, each place in the list fails.
    TmpdirOverride tmpdir("/nonexistent-dotra-dir");
    try {
        make_temp_file("preconv%s.ps", "stdout");
        FAIL() << "no error";
    } catch (const EngineError& error) {
        EXPECT_EQ(error.code(), kErrIo);
        // The message shows the pattern with * in place of %s, then the directories in the order
        // tried, each with its system error.
        EXPECT_EQ(std::string(error.what())
                      .rfind("Error: no temporary file preconv*.ps could be made in the "
                             "current directory (",
                             0),
                  0u)
            << error.what();
        EXPECT_NE(std::string(error.what()).find(", /nonexistent-dotra-dir/ (No such file or directory)"),
                  std::string::npos)
            << error.what();
    }
    std::string failure;
    // The form that does not throw reports the same failure through its last argument and returns
    // an empty path.
    EXPECT_EQ(try_make_temp_file("gsver%s.txt", "stdout", failure), "");
    EXPECT_EQ(failure.rfind("Error: no temporary file gsver*.txt could be made in ", 0), 0u) << failure;
}

}  // namespace
}  // namespace dotra
