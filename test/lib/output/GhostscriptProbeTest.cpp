// The Ghostscript version probe: started before the input is read, waited for by the document header,
// never at idle priority (also with -q), and leaving no file behind when nobody asks for the version.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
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
    }
    void TearDown() override { unsetenv("DOTRA_GS"); }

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
    dotra::Run run;
    run.settings.quiet = true;
    start_ghostscript_probe(run);
    const GhostscriptVersion version = ghostscript_version(run);
    // The engine's own priority, not the idle priority of quiet conversions.
    const std::string own = "Fake Ghostscript nice " + std::to_string(getpriority(PRIO_PROCESS, 0)) + "\n";
    EXPECT_EQ(version.first, own);
    EXPECT_EQ(version.second, "second\n");
    EXPECT_EQ(probe_files(), 0u);
    // A second document of the same run probes again.
    EXPECT_EQ(ghostscript_version(run).first, own);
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
