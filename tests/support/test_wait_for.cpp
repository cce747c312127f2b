// wait_for: as soon as the condition holds, and a last look after the limit.
#include <gtest/gtest.h>

#include <chrono>

#include "wait_for.h"

namespace {

using namespace std::chrono_literals;
using test_support::wait_for;

TEST(WaitFor, AnswersTrueAtTheFirstLookThatHolds) {
    int looks = 0;
    EXPECT_TRUE(wait_for([&] { return ++looks == 3; }, 30s, 1ms));
    EXPECT_EQ(looks, 3);
    looks = 0;
    EXPECT_TRUE(wait_for([&] { return ++looks > 0; }, 0ms));
    EXPECT_EQ(looks, 1) << "a condition that holds at once is asked once";
}

TEST(WaitFor, AnswersFalseOnceTheLimitHasPassedLookingOnceMoreAfterIt) {
    using steady = std::chrono::steady_clock;
    const steady::time_point start = steady::now();
    steady::time_point last_look;
    int looks = 0;
    EXPECT_FALSE(wait_for(
        [&] {
            ++looks;
            last_look = steady::now();
            return false;
        },
        50ms, 5ms));
    EXPECT_GE(looks, 2);
    EXPECT_GE(last_look - start, 50ms) << "the last look comes after the limit";

    looks = 0;
    EXPECT_FALSE(wait_for([&] { return ++looks < 0; }, 0ms));
    EXPECT_EQ(looks, 1);
}

// A condition that comes true only after the limit is still seen at the last look.
TEST(WaitFor, SeesAConditionThatHoldsByTheLastLook) {
    using steady = std::chrono::steady_clock;
    const steady::time_point until = steady::now() + 30ms;
    EXPECT_TRUE(wait_for([&] { return steady::now() >= until; }, 30ms, 100ms));
}

}  // namespace
