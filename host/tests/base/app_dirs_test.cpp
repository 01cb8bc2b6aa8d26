/*
 * Checks how the app data location is worked out from environment variables and how its folder is
 * made on disk. Both tests hand the code a lookup built from a map, so the variables it sees are
 * exactly those a test lists. The first runs a table of environments against the expected base
 * path or refusal. The second touches the real file system under a temporary root named after the
 * process id, which it deletes before and after its checks.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include "base/app_dirs.hpp"

namespace marlix {
namespace {

// The lambda holds its own copy of the map, so the lookup outlives the argument. A name not in the
// map gives nullopt, while one mapped to "" gives an empty string; several rows below depend on
// that difference.
EnvLookup env_of(std::map<std::string, std::string> vars) {
    return [vars](const char* name) -> std::optional<std::string> {
        auto it = vars.find(name);
        if (it == vars.end()) return std::nullopt;
        return it->second;
    };
}

TEST(AppDataDir, BaseFollowsTheEnvironmentRule) {
    struct Row {
        const char* what;
        std::map<std::string, std::string> env;
        std::optional<std::string> base;  // nullopt: the no-base refusal
    };
    // Empty values are not treated alike: an empty LOCALAPPDATA or XDG_DATA_HOME falls through to
    // the next variable, but a HOME set to "" ends the search, so "/u" is not used and the refusal
    // is expected.
    const Row rows[] = {
        {"LOCALAPPDATA first", {{"LOCALAPPDATA", "/l"}, {"XDG_DATA_HOME", "/x"}, {"HOME", "/h"}}, "/l"},
        {"empty LOCALAPPDATA passed over", {{"LOCALAPPDATA", ""}, {"XDG_DATA_HOME", "/x"}}, "/x"},
        {"XDG before HOME", {{"XDG_DATA_HOME", "/x"}, {"HOME", "/h"}}, "/x"},
        {"HOME with .local/share", {{"HOME", "/h"}, {"USERPROFILE", "/u"}}, "/h/.local/share"},
        {"USERPROFILE only when HOME is unset", {{"USERPROFILE", "/u"}}, "/u/.local/share"},
        {"empty HOME is not passed over", {{"HOME", ""}, {"USERPROFILE", "/u"}}, std::nullopt},
        {"nothing set", {}, std::nullopt},
        {"empty XDG and HOME set", {{"XDG_DATA_HOME", ""}, {"HOME", "/h"}}, "/h/.local/share"},
    };
    for (const auto& row : rows) {
        auto base = app_data_base(env_of(row.env));
        if (row.base) {
            ASSERT_TRUE(base.ok()) << row.what;
            EXPECT_EQ(base->string(), *row.base) << row.what;
        } else {
            ASSERT_FALSE(base.ok()) << row.what;
            EXPECT_EQ(base.error().display(),
                      "no home directory is set (tried XDG_DATA_HOME, HOME and USERPROFILE), so no app data location "
                      "can be derived")
                << row.what;
        }
    }
}

TEST(AppDataDir, CreatesTheFolderWithItsParentsOnEveryCall) {
    auto root = std::filesystem::temp_directory_path() / ("marlix-appdir-" + std::to_string(::getpid()));
    std::filesystem::remove_all(root);
    auto env = env_of({{"XDG_DATA_HOME", (root / "a" / "b").string()}});
    auto dir = app_data_dir(env);
    ASSERT_TRUE(dir.ok());
    EXPECT_EQ(*dir, root / "a" / "b" / "Tolvane");
    EXPECT_TRUE(std::filesystem::is_directory(*dir));
    // Deleting just the last folder and asking again with the same lookup shows that the second
    // call makes it anew instead of relying on the first.
    std::filesystem::remove_all(*dir);
    ASSERT_TRUE(app_data_dir(env).ok());
    EXPECT_TRUE(std::filesystem::is_directory(*dir));

    // A file where a parent folder should be: the Io error names the step and the folder.
    std::filesystem::create_directories(root);
    { std::ofstream(root / "blocker") << "x"; }
    auto blocked = app_data_dir(env_of({{"XDG_DATA_HOME", (root / "blocker").string()}}));
    ASSERT_FALSE(blocked.ok());
    // Only the start is compared, because the text after ": " comes from the system and differs
    // between platforms.
    EXPECT_TRUE(blocked.error().display().starts_with("The app data directory's creation could not be completed for " +
                                                      (root / "blocker" / "Tolvane").string() + ": "));
    std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace marlix
