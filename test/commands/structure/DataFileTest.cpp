#include "lib/DataFile.h"

#include <gtest/gtest.h>

#include <string>

#include "lib/EngineError.h"
#include "test/lib/EngineTestSupport.h"

namespace dotra {
namespace {

class DataFileTest : public testing::WorkDirTest {
protected:
    void SetUp() override {
        WorkDirTest::SetUp();
        run.settings.dotrahome = dir().string() + "/";
        auto sink = std::make_unique<StringSink>();
        out = sink.get();
        run.sink = std::move(sink);
        std::filesystem::create_directories("data");
        testing::write_file("data/a.inc", std::string("abc\0def", 7));
        testing::write_file("data/g.eps", "eps");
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
    ::testing::internal::CaptureStderr();
    try {
        copy_data_file(run, "data/none.inc");
        ADD_FAILURE() << "no error";
    } catch (const EngineError& e) {
        EXPECT_EQ(e.code(), kErrFileNotFound);
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "ERROR: Could not open \"data/none.inc\"\n");
}

}  // namespace
}  // namespace dotra
