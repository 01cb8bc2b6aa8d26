#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/sweep.hpp"

namespace marlix {
namespace {

namespace fs = std::filesystem;

class SweepTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("marlix-sweep-" + std::to_string(::getpid()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(root_);
    }
    void TearDown() override { fs::remove_all(root_); }

    fs::path folder(const std::string& name, SweepClock::duration age) {
        fs::path p = root_ / name;
        fs::create_directories(p / "inner");
        std::ofstream(p / "inner" / "f.txt") << "x";
        set_age(p, age);
        return p;
    }
    fs::path file(const std::string& name, SweepClock::duration age) {
        fs::path p = root_ / name;
        std::ofstream(p) << "x";
        set_age(p, age);
        return p;
    }
    void set_age(const fs::path& p, SweepClock::duration age) {
        auto when = SweepClock::now() - age;
        auto secs = std::chrono::duration_cast<std::chrono::seconds>(when.time_since_epoch()).count();
        struct timeval tv[2] = {{secs, 0}, {secs, 0}};
        ASSERT_EQ(::lutimes(p.c_str(), tv), 0);
    }

    fs::path root_;
};

using std::chrono::hours;
using std::chrono::seconds;

TEST_F(SweepTest, TemporaryFolderCandidatesAndAges) {
    auto old_job = folder("quindel-php-job-1234-0", hours(48));
    auto fresh_job = folder("quindel-php-job-1234-1", hours(1));
    auto exact = folder("quindel-isolation-render", hours(48));
    auto not_exact = folder("quindel-isolation-render-2", hours(48));
    auto discover = folder("quindel-discover-x", hours(48));
    auto apps = file("quindel-apps-add-x", hours(48));
    auto check = folder("quindel-php-77-3", hours(48));
    auto other = folder("something-else", hours(48));
    auto future = folder("quindel-php-job-9-9", -hours(2));

    sweep_folder(root_, is_stale_temp_candidate, SweepClock::now());

    EXPECT_FALSE(fs::exists(old_job));
    EXPECT_TRUE(fs::exists(fresh_job));
    EXPECT_FALSE(fs::exists(exact));
    EXPECT_TRUE(fs::exists(not_exact));
    EXPECT_FALSE(fs::exists(discover));
    EXPECT_FALSE(fs::exists(apps));
    EXPECT_FALSE(fs::exists(check));
    EXPECT_TRUE(fs::exists(other));
    EXPECT_TRUE(fs::exists(future));
}

TEST_F(SweepTest, ExactlyOneDayIsNotEnough) {
    auto now = SweepClock::now();
    auto p = folder("quindel-php-x", hours(0));
    auto secs = std::chrono::duration_cast<seconds>((now - hours(24)).time_since_epoch()).count();
    struct timeval tv[2] = {{secs, 0}, {secs, 0}};
    ASSERT_EQ(::lutimes(p.c_str(), tv), 0);
    auto exactly = SweepClock::time_point(seconds(secs)) + hours(24);
    EXPECT_FALSE(older_than_one_day(p, exactly));
    EXPECT_TRUE(older_than_one_day(p, exactly + seconds(1)));
}

TEST_F(SweepTest, ManagedToolsFolderOnlyTakesPhpStagingLeftovers) {
    auto tmp_file = file("php.tmp", hours(48));
    auto staging = folder("php-55-3.tmp", hours(48));
    auto php = folder("php", hours(48));
    auto php_old = folder("php.old", hours(48));
    sweep_folder(root_, is_php_staging_dir, SweepClock::now());
    EXPECT_FALSE(fs::exists(tmp_file));
    EXPECT_FALSE(fs::exists(staging));
    EXPECT_TRUE(fs::exists(php));
    EXPECT_TRUE(fs::exists(php_old));
}

TEST_F(SweepTest, ASymbolicLinkIsRemovedAsALinkAndItsTargetIsKept) {
    auto target = folder("precious", hours(48));
    fs::path link = root_ / "quindel-php-link";
    fs::create_directory_symlink(target, link);
    set_age(link, hours(48));
    sweep_folder(root_, is_stale_temp_candidate, SweepClock::now());
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
    EXPECT_TRUE(fs::exists(target / "inner" / "f.txt"));
}

TEST_F(SweepTest, EntriesOfOtherUsersStay) {
    if (::geteuid() != 0) GTEST_SKIP() << "changing an owner needs root";
    auto theirs = folder("quindel-php-theirs", hours(48));
    ASSERT_EQ(::lchown(theirs.c_str(), 65534, 65534), 0);
    sweep_folder(root_, is_stale_temp_candidate, SweepClock::now());
    EXPECT_TRUE(fs::exists(theirs));
}

TEST_F(SweepTest, AListingThatFailsPartWayIsLoggedAndTheOtherFoldersAreSwept) {
    fs::create_directories(root_ / "first");
    fs::create_directories(root_ / "second");
    auto reached = folder("first/quindel-php-reached", hours(48));
    auto unreached = folder("first/quindel-php-unreached", hours(48));
    auto later = folder("second/php.tmp", hours(48));
    // The first folder's listing gives one entry, then fails as a disk read would.
    OpenListing open = [&](const fs::path& where, std::error_code& ec) -> FolderListing {
        if (where != root_ / "first") return open_directory_listing(where, ec);
        auto given = std::make_shared<int>(0);
        return [given, reached](std::error_code& error) -> std::optional<fs::path> {
            if ((*given)++ == 0) return reached;
            error = std::make_error_code(std::errc::io_error);
            return std::nullopt;
        };
    };
    std::vector<std::string> lines;
    sweep_folders(
        {{root_ / "first", is_stale_temp_candidate}, {root_ / "second", is_php_staging_dir}}, SweepClock::now(),
        [&](const std::string& line) { lines.push_back(line); }, open);
    EXPECT_FALSE(fs::exists(reached));
    EXPECT_TRUE(fs::exists(unreached));
    EXPECT_FALSE(fs::exists(later));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "The start-up sweep could not list all of " + (root_ / "first").string() + ": " +
                            std::make_error_code(std::errc::io_error).message() +
                            ". What it did not reach is left for the next start.");
}

TEST_F(SweepTest, AFolderThatCannotBeOpenedIsLoggedAndTheSweepGoesOn) {
    fs::create_directories(root_ / "second");
    auto later = folder("second/php.tmp", hours(48));
    OpenListing open = [&](const fs::path& where, std::error_code& ec) -> FolderListing {
        if (where == root_ / "first") {
            ec = std::make_error_code(std::errc::permission_denied);
            return {};
        }
        return open_directory_listing(where, ec);
    };
    std::vector<std::string> lines;
    sweep_folders(
        {{root_ / "first", is_stale_temp_candidate},
         {root_ / "missing", is_php_staging_dir},
         {root_ / "second", is_php_staging_dir}},
        SweepClock::now(), [&](const std::string& line) { lines.push_back(line); }, open);
    EXPECT_FALSE(fs::exists(later));
    ASSERT_EQ(lines.size(), 1u) << "a missing folder has nothing to say";
    EXPECT_NE(lines[0].find((root_ / "first").string()), std::string::npos);
}

TEST_F(SweepTest, AMissingFolderIsIgnored) {
    sweep_folder(root_ / "does-not-exist", is_php_staging_dir, SweepClock::now());
    SUCCEED();
}

}  // namespace
}  // namespace marlix
