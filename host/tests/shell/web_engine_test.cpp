#include <gtest/gtest.h>

#include <cstdio>

#include "shell/shell.hpp"

namespace marlix {
namespace {

// The running library's version reads as three numbers and is at least the minimum the build requires.
TEST(WebEngine, RunningVersionIsAtLeastTheBuildsMinimum) {
    const std::string version = web_engine_version();
    int major = 0, minor = 0, micro = 0;
    ASSERT_EQ(std::sscanf(version.c_str(), "%d.%d.%d", &major, &minor, &micro), 3) << version;
    int min_major = 0, min_minor = 0;
    ASSERT_EQ(std::sscanf(kWebEngineMinimum, "%d.%d", &min_major, &min_minor), 2);
    EXPECT_TRUE(major > min_major || (major == min_major && minor >= min_minor)) << version;
}

}  // namespace
}  // namespace marlix
