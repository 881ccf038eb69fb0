// The Ghostscript version probe: started before the input is read, waited for by the document header,
// never at idle priority (also with -q), and leaving no file behind when nobody asks for the version.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "lib/Run.h"
#include "lib/output/GhostscriptProbe.h"
#include "test/lib/tools/TestFiles.h"

namespace dotra {
namespace {

class GhostscriptProbe : public ::testing::Test {
  protected:
    void SetUp() override {
        // A stand-in that reports its own nice value as its version.
        test::write_file("fake-gs", "#!/bin/sh\necho \"Fake Ghostscript nice $(nice)\"\necho second\n");
        std::filesystem::permissions("fake-gs", std::filesystem::perms::owner_all);
        setenv("DOTRA_GS", (dir_.path() / "fake-gs").c_str(), 1);
        // The version cache of these tests is their own.
        const char* cache = std::getenv("XDG_CACHE_HOME");
        saved_cache_ = cache ? std::optional<std::string>(cache) : std::nullopt;
        setenv("XDG_CACHE_HOME", (dir_.path() / "cache").c_str(), 1);
    }
    void TearDown() override {
        unsetenv("DOTRA_GS");
        if (saved_cache_)
            setenv("XDG_CACHE_HOME", saved_cache_->c_str(), 1);
        else
            unsetenv("XDG_CACHE_HOME");
    }

    std::optional<std::string> saved_cache_;

    std::size_t probe_files() const {
        std::size_t n = 0;
        for (const auto& entry : std::filesystem::directory_iterator(dir_.path()))
            n += entry.path().filename().string().starts_with("gsver");
        return n;
    }

    test::TempDir dir_;
    test::WorkingDir cwd_{dir_.path()};
};

TEST_F(GhostscriptProbe, RunsInTheBackgroundAtNormalPriorityEvenWhenQuiet) {
    std::filesystem::remove_all(dir_.path() / "cache");  // no cached texts: the program runs
    dotra::Run run;
    run.settings.quiet = true;
    start_ghostscript_probe(run);
    const GhostscriptVersion version = ghostscript_version(run);
    // The engine's own priority, not the idle priority of quiet conversions.
    const std::string own = "Fake Ghostscript nice " + std::to_string(getpriority(PRIO_PROCESS, 0)) + "\n";
    EXPECT_EQ(version.first, own);
    EXPECT_EQ(version.second, "second\n");
    EXPECT_EQ(probe_files(), 0u);
    // A second document of the same run asks again (and gets the cached texts).
    EXPECT_EQ(ghostscript_version(run).first, own);
}

// A program that counts its runs: the cache answers for it until it changes; a cache file that cannot be
// read is probed over.
TEST_F(GhostscriptProbe, TheVersionOfAProgramIsCachedUntilItChanges) {
    const auto program = [](const std::string& name) {
        test::write_file("fake-gs", "#!/bin/sh\necho run >> runs.txt\necho \"" + name + "\"\necho second\n");
        std::filesystem::permissions("fake-gs", std::filesystem::perms::owner_all);
    };
    const auto runs = [] {
        std::ifstream in("runs.txt");
        return static_cast<int>(std::count(std::istreambuf_iterator<char>(in), {}, '\n'));
    };
    const auto version = [] {
        dotra::Run run;
        return ghostscript_version(run).first;
    };
    program("Ghostscript A");
    EXPECT_EQ(version(), "Ghostscript A\n");
    EXPECT_EQ(version(), "Ghostscript A\n");
    EXPECT_EQ(runs(), 1);
    program("Ghostscript Bee");  // another size: probed again
    EXPECT_EQ(version(), "Ghostscript Bee\n");
    EXPECT_EQ(runs(), 2);
    const std::filesystem::path cache = dir_.path() / "cache" / "dotra" / "ghostscript-version";
    for (const char* broken : {"", "dotra ghostscript versions 1\n/x\nnot numbers\n", "\xff\xfe junk"}) {
        test::write_file(cache.string(), broken);
        EXPECT_EQ(version(), "Ghostscript Bee\n") << broken;
    }
    EXPECT_EQ(runs(), 5);
    EXPECT_EQ(version(), "Ghostscript Bee\n");  // written again after the broken file
    EXPECT_EQ(runs(), 5);
    EXPECT_EQ(probe_files(), 0u);
}

TEST_F(GhostscriptProbe, AProbeNobodyWaitsForLeavesNoFile) {
    {
        dotra::Run run;
        start_ghostscript_probe(run);
        start_ghostscript_probe(run);  // once per run
    }
    EXPECT_EQ(probe_files(), 0u);
}

}  // namespace
}  // namespace dotra
