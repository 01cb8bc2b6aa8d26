/*
 * Drives PageWatchdog with times passed in as plain numbers, so nothing waits: probe hands out a
 * value, answered takes it back, and stuck measures how long a probe has gone unanswered against
 * kLimit.
 */
#include "platform/page_watchdog.hpp"

#include <gtest/gtest.h>

namespace marlix {
namespace {

constexpr std::int64_t kLimit = 10'000'000;

TEST(PageWatchdog, OnlyAPageThatAnsweredSinceItLoadedCanBeStuck) {
    PageWatchdog dog(kLimit);
    dog.page_loading();
    auto first = dog.probe(0);
    ASSERT_TRUE(first);
    // A first start slower than the limit is not a stuck page.
    EXPECT_FALSE(dog.stuck(3 * kLimit));
    EXPECT_FALSE(dog.probe(3 * kLimit)) << "one probe at a time";
    dog.answered(*first);
    auto second = dog.probe(3 * kLimit);
    ASSERT_TRUE(second);
    // The second probe left at 3 * kLimit, so at 4 * kLimit it has waited exactly the limit, which
    // is still allowed; one unit more is stuck.
    EXPECT_FALSE(dog.stuck(4 * kLimit));
    EXPECT_TRUE(dog.stuck(4 * kLimit + 1));
    dog.answered(*second);
    EXPECT_FALSE(dog.stuck(5 * kLimit));
}

TEST(PageWatchdog, ALoadForgetsTheOutstandingProbeAndIgnoresItsLateAnswer) {
    PageWatchdog dog(kLimit);
    auto a = dog.probe(0);
    dog.answered(*a);
    auto b = dog.probe(kLimit);
    ASSERT_TRUE(b);
    dog.page_loading();
    EXPECT_FALSE(dog.stuck(5 * kLimit));
    auto c = dog.probe(5 * kLimit);
    ASSERT_TRUE(c) << "the load forgot the probe it could never answer";
    dog.answered(*b);  // the old page's answer arms nothing
    EXPECT_FALSE(dog.stuck(7 * kLimit));
    dog.answered(*c);
    auto d = dog.probe(7 * kLimit);
    EXPECT_TRUE(dog.stuck(8 * kLimit + 1));
    (void)d;
}

}  // namespace
}  // namespace marlix
