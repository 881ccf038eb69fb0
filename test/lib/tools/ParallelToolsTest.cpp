// Ghostscript workers: page ranges, and the parallel runner's all-or-nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <utility>
#include <vector>

#include "lib/tools/ParallelTools.h"

namespace dotra {
namespace {

TEST(ParallelTools, PageRangesCoverEveryPageOnce) {
    struct Case {
        int pages, workers;
        std::vector<std::pair<int, int>> ranges;
    };
    const Case cases[] = {
        {10, 3, {{1, 3}, {4, 6}, {7, 10}}},
        {2, 8, {{1, 1}, {2, 2}}},
        {5, 1, {{1, 5}}},
        {1, 0, {{1, 1}}},
        {0, 4, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(split_pages(c.pages, c.workers), c.ranges) << c.pages << "/" << c.workers;
}

TEST(ParallelTools, OneFailureStopsTheOthers) {
    std::vector<ToolCommand> jobs = {
        {"sh", {"-c", "sleep 30"}, "", ""},
        {"sh", {"-c", "exit 3"}, "", ""},
        {"sh", {"-c", "sleep 30"}, "", ""},
    };
    const auto start = std::chrono::steady_clock::now();
    ParallelResult result = run_tools_parallel(jobs, 3, true);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(result.failed, 1);
    EXPECT_EQ(result.status, 3);

    // All succeed, two at a time; tick sees every end.
    int last = 0;
    result = run_tools_parallel({{"true", {}, "", ""}, {"true", {}, "", ""}, {"true", {}, "", ""}}, 2, true,
                                [&](int done) { last = done; });
    EXPECT_EQ(result.failed, -1);
    EXPECT_EQ(last, 3);
    // A program that cannot start fails the run too.
    result = run_tools_parallel({{"/nonexistent/tool", {}, "", ""}}, 1, true);
    EXPECT_EQ(result.failed, 0);
    EXPECT_LT(result.status, 0);
}

}  // namespace
}  // namespace dotra
