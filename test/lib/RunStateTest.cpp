#include <gtest/gtest.h>

#include <string>

#include "lib/Run.h"

namespace dotra {
namespace {

struct Counter {
    int value = 0;
};
struct Named {
    std::string text = "fresh";
};

// Destroyed with its slot: counts how many are alive.
int g_alive = 0;
struct Tracked {
    Tracked() { ++g_alive; }
    ~Tracked() { --g_alive; }
};

TEST(RunState, OneSlotPerTypeCreatedOnFirstUse) {
    dotra::Run run;
    EXPECT_EQ(run.find_state<Counter>(), nullptr);
    run.state<Counter>().value = 3;
    run.state<Named>().text = "kept";
    ASSERT_NE(run.find_state<Counter>(), nullptr);
    EXPECT_EQ(&run.state<Counter>(), run.find_state<Counter>());
    EXPECT_EQ(run.state<Counter>().value, 3);
    EXPECT_EQ(run.state<Named>().text, "kept");

    run.drop_state<Counter>();
    EXPECT_EQ(run.find_state<Counter>(), nullptr);
    EXPECT_EQ(run.state<Named>().text, "kept");  // other slots stay
    EXPECT_EQ(run.state<Counter>().value, 0);    // a fresh slot after the drop
}

TEST(RunState, SlotsEndWithTheRunAndAreNotShared) {
    {
        dotra::Run first;
        first.state<Tracked>();
        first.state<Counter>().value = 5;
        dotra::Run second;  // a run created while another is alive has slots of its own
        EXPECT_EQ(second.find_state<Counter>(), nullptr);
        second.state<Tracked>();
        EXPECT_EQ(g_alive, 2);
        second.drop_state<Tracked>();
        EXPECT_EQ(g_alive, 1);
    }
    EXPECT_EQ(g_alive, 0);
}

}  // namespace
}  // namespace dotra
