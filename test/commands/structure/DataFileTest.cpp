#include <gtest/gtest.h>

#include <string>

#include "lib/DataFile.h"
#include "lib/EngineError.h"
#include "test/support/Capture.h"
#include "test/support/EngineRun.h"
#include "test/support/TempDir.h"

namespace dotra {
namespace {

class DataFileTest : public test_support::WorkDirTest {
  protected:
    void SetUp() override {
        WorkDirTest::SetUp();
        run.settings.dotrahome = dir().string() + "/";
        auto sink = std::make_unique<StringSink>();
        out = sink.get();
        run.sink = std::move(sink);
        std::filesystem::create_directories("data");
        test_support::write_file("data/a.inc", std::string("abc\0def", 7));
        test_support::write_file("data/g.eps", "eps");
    }
    dotra::Run run;
    StringSink* out = nullptr;
};

TEST_F(DataFileTest, CopiesUpToZeroByteRelativeOrAbsolute) {
    copy_data_file(run, "data/a.inc");
    copy_data_file(run, run.settings.dotrahome + "data/g.eps");
    EXPECT_EQ(out->text(), "abceps");
}

TEST_F(DataFileTest, SecondBlackAndWhitePassSkipsEpsOnly) {
    run.settings.dot_renderer = Renderer::bw_dots;
    copy_data_file(run, "data/g.eps");
    copy_data_file(run, "data/a.inc");
    EXPECT_EQ(out->text(), "abc");
}

TEST_F(DataFileTest, MissingFileIsFileNotFound) {
    const std::string err = test_support::captured_stderr([&] {
        try {
            copy_data_file(run, "data/none.inc");
            ADD_FAILURE() << "no error";
        } catch (const EngineError& e) {
            EXPECT_EQ(e.code(), kErrFileNotFound);
        }
    });
    EXPECT_EQ(err, "ERROR: Could not open \"data/none.inc\"\n");
}

}  // namespace
}  // namespace dotra
