/*
 * Checks that has_render_node answers from the names of the entries in a folder, using ordinary
 * files in a temporary folder instead of real devices.
 */
#include "platform/gpu_compositing.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Case {
    const char* what;
    std::vector<std::string> entries;
    bool expected;
};

TEST(GpuCompositing, ARenderNodeIsWhatCounts) {
    const Case cases[] = {
        {"a render node beside a card", {"card0", "renderD128"}, true},
        {"a card alone (display only, no render node)", {"card0"}, false},
        {"an empty folder", {}, false},
        {"a name that only begins like one", {"renderD"}, false},
        {"a second render node", {"card1", "renderD129"}, true},
    };
    for (const Case& c : cases) {
        const fs::path dri = fs::temp_directory_path() / ("marlix-dri-" + std::to_string(::getpid()));
        // The rows share one path, so the folder is emptied first: a renderD128 left over from the
        // first row would turn the answer for the card-only row to true.
        fs::remove_all(dri);
        fs::create_directories(dri);
        for (const std::string& name : c.entries) std::ofstream(dri / name).put('\0');
        EXPECT_EQ(marlix::has_render_node(dri), c.expected) << c.what;
        fs::remove_all(dri);
    }
}

TEST(GpuCompositing, AMissingFolderMeansNoGpu) {
    EXPECT_FALSE(marlix::has_render_node(fs::temp_directory_path() / "marlix-no-such-dri-folder"));
}

}  // namespace
