// Saves that the file system itself refuses, without any test hook: a full disk (the project folder on a
// small tmpfs) and a rename the kernel rejects (a target that is a mount point). Each save answers the
// writer's sentence with the system's own reason, leaves every old file byte for byte, and leaves no
// temporary file. The mounts live in a mount namespace of a thread of their own, so they vanish with it even
// when a check fails halfway; without the right to mount, the tests are skipped.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <thread>

#include "site/snapshots.hpp"
#include "support/site_fixture.hpp"

namespace marlix {
namespace {

using testing_support::kTree;
using testing_support::leftover_temps;
using testing_support::read_file;
using testing_support::site_json;
using testing_support::write_file;
namespace fs = std::filesystem;

// Runs `body` on a thread inside a private mount namespace. Answers why that was not possible, or what the
// body answered ("" when it ran through).
std::string with_private_mounts(const std::function<std::string()>& body) {
    std::string why;
    std::thread t([&] {
        if (::unshare(CLONE_NEWNS) != 0) {
            why = "no mount namespace of our own: " + os_error_text(errno);
            return;
        }
        // Nothing mounted below must reach the namespace the rest of the machine sees.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            why = "the mounts cannot be made private: " + os_error_text(errno);
            return;
        }
        why = body();
    });
    t.join();
    return why;
}

// A valid tree of about `bytes` whose text deflate cannot shrink much, so its snapshot is large too.
std::string incompressible_tree(size_t bytes) {
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 .,";
    std::mt19937 rng(7);
    std::string content(bytes, ' ');
    for (char& c : content) c = kChars[rng() % (sizeof kChars - 1)];
    return R"({"root":"D-1","version":1,"elements":{"D-1":{"id":"D-1","type":"text","children":[],"props":{"content":")" +
           content + R"("}}}})";
}

// Every file under the folder with its size and digest, but for the one that fills the disk.
std::map<std::string, std::string> files_of(const fs::path& root) {
    std::map<std::string, std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file() && entry.path().filename() != "filler") {
            const std::string bytes = *read_file(entry.path());
            out[fs::relative(entry.path(), root).string()] = std::to_string(bytes.size()) + " " + sha256_hex(bytes);
        }
    return out;
}

// The writer's sentence for a failure of `operation` on `shown`, with the system's reason.
std::string writer_sentence(const std::string& operation, const fs::path& shown, int err) {
    return "The " + operation + " could not be completed for " + shown.string() + ": " + os_error_text(err) + ".";
}

// The temporary file the next atomic write of `target` will use.
fs::path next_temp_of(const fs::path& target) {
    return target.parent_path() / atomic_temp_name(target, peek_atomic_write_counter_for_tests());
}

class DiskFaultTest : public testing_support::SiteFixture {
protected:
    Answer save_version(const std::string& text, std::int64_t at) {
        return call("save_version", {{"id", "my-site"},
                                     {"pageId", "home"},
                                     {"canonicalJson", text},
                                     {"kind", "auto"},
                                     {"description", nullptr},
                                     {"sessionId", "s"},
                                     {"isSessionFirst", false},
                                     {"createdAt", at}});
    }

    // A project with a site record, a home page and one version, saved before any fault.
    void fill_project() {
        ASSERT_TRUE(call("save_site", {{"id", "my-site"}, {"siteJson", site_json("Old")}}).ok);
        ASSERT_TRUE(call("save_page", {{"id", "my-site"}, {"pageId", "home"}, {"treeJson", kTree}}).ok);
        ASSERT_TRUE(save_version(kTree, 1).ok);
    }

    struct Case {
        std::string what;
        std::function<Answer()> run;
        fs::path target;  // the file the save would replace or create
    };

    // Runs the save; it must answer exactly `expected(target)` and change no file.
    void expect_refused_whole(const Case& c, const fs::path& folder,
                              const std::function<std::string(const fs::path&)>& expected) {
        SCOPED_TRACE(c.what);
        const auto before = files_of(folder);
        const std::string sentence = expected(c.target);
        std::string err;
        ::testing::internal::CaptureStderr();
        Answer a = c.run();
        err = ::testing::internal::GetCapturedStderr();
        EXPECT_FALSE(a.ok);
        EXPECT_EQ(a.value, sentence);
        EXPECT_NE(err.find(sentence), std::string::npos) << err;
        EXPECT_EQ(files_of(folder), before);
        EXPECT_TRUE(leftover_temps(folder).empty());
    }
};

TEST_F(DiskFaultTest, AFullDiskRefusesEverySaveWithItsReasonAndKeepsTheOldFiles) {
    const std::string big = incompressible_tree(400 * 1024);
    const std::string big_site = site_json("New", R"(,"notes":")" + std::string(400 * 1024, 'n') + "\"");
    const std::string why = with_private_mounts([&]() -> std::string {
        // The project folder is a 4 MB tmpfs, mounted before the project is registered into it.
        const fs::path folder = project_folder("my-site");
        fs::create_directories(folder);
        if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=4m,mode=0755") != 0)
            return "tmpfs cannot be mounted here: " + os_error_text(errno);
        make_project();
        fill_project();
        // Leave 64 KB: enough to start each write, far too little to finish one.
        struct statvfs st {};
        EXPECT_EQ(::statvfs(folder.c_str(), &st), 0);
        const size_t free_bytes = size_t(st.f_bavail) * st.f_frsize;
        EXPECT_GT(free_bytes, 64u * 1024);
        write_file(folder / "filler", std::string(free_bytes - 64 * 1024, 'f'));

        const fs::path pages = folder / "pages";
        const fs::path history = folder / ".versions" / "home";
        const std::vector<Case> cases = {
            {"save_page over a page",
             [&] {
                 return call("save_page", {{"id", "my-site"}, {"pageId", "home"}, {"treeJson", big}});
             },
             pages / "home.json"},
            {"save_page of a new page",
             [&] {
                 return call("save_page", {{"id", "my-site"}, {"pageId", "about"}, {"treeJson", big}});
             },
             pages / "about.json"},
            {"save_site",
             [&] {
                 return call("save_site", {{"id", "my-site"}, {"siteJson", big_site}});
             },
             folder / "site.json"},
            {"save_version", [&] { return save_version(big, 2); }, snapshot_path(history, sha256_hex(big))},
        };
        for (const auto& c : cases)
            expect_refused_whole(c, folder, [](const fs::path& target) {
                return writer_sentence("temporary file's write", next_temp_of(target), ENOSPC);
            });
        EXPECT_EQ(call("load_page", {{"id", "my-site"}, {"pageId", "about"}}).value, nullptr);
        EXPECT_EQ(call("list_versions", {{"id", "my-site"}, {"pageId", "home"}}).value.size(), 1u);

        // With room again, the same saves land whole.
        fs::remove(folder / "filler");
        for (const auto& c : cases) EXPECT_TRUE(c.run().ok) << c.what;
        EXPECT_EQ(read_file(pages / "home.json"), big);
        EXPECT_EQ(read_file(folder / "site.json"), big_site);
        EXPECT_TRUE(leftover_temps(folder).empty());
        return "";
    });
    if (!why.empty()) GTEST_SKIP() << why;
}

TEST_F(DiskFaultTest, ARenameTheSystemRefusesKeepsTheOldFileAndRemovesTheTemporaryOne) {
    const fs::path folder = make_project();
    fill_project();
    const std::string h = sha256_hex(kTree);
    const std::string other = R"({"root":"D-1","version":1,"elements":{"D-1":{"children":[]}}})";
    const std::vector<Case> cases = {
        {"save_page",
         [&] {
             return call("save_page", {{"id", "my-site"}, {"pageId", "home"}, {"treeJson", other}});
         },
         folder / "pages" / "home.json"},
        {"save_site",
         [&] {
             return call("save_site", {{"id", "my-site"}, {"siteJson", site_json("New")}});
         },
         folder / "site.json"},
        {"rename_version",
         [&] {
             return call("rename_version",
                         {{"id", "my-site"}, {"pageId", "home"}, {"hash", h}, {"createdAt", 1}, {"description", "x"}});
         },
         folder / ".versions" / "home" / "history.jsonl"},
    };
    const std::string why = with_private_mounts([&]() -> std::string {
        for (const auto& c : cases) {
            // A file that is a mount point cannot be renamed over.
            if (::mount(c.target.c_str(), c.target.c_str(), nullptr, MS_BIND, nullptr) != 0)
                return "a file cannot be bind-mounted here: " + os_error_text(errno);
            expect_refused_whole(
                c, folder, [](const fs::path& target) { return writer_sentence("file's replacement", target, EBUSY); });
            EXPECT_EQ(::umount2(c.target.c_str(), MNT_DETACH), 0);
            EXPECT_TRUE(c.run().ok) << c.what;
            EXPECT_TRUE(leftover_temps(folder).empty());
        }
        return "";
    });
    if (!why.empty()) GTEST_SKIP() << why;
    EXPECT_EQ(read_file(folder / "pages" / "home.json"), other);
    EXPECT_EQ(call("ensure_site", {{"id", "my-site"}, {"name", "x"}, {"nowIso", "t"}}).value.at("siteJson"),
              site_json("New"));
}

// A page whose history cannot be removed is still deleted from the page id's reach: a new page given the same
// id starts with an empty history instead of inheriting the old one. A history that cannot even be moved
// refuses the whole deletion and leaves the page and its history together.
TEST_F(DiskFaultTest, ADeletedPageWhoseHistoryCannotBeRemovedLeavesNoHistoryToANewPageOfTheSameId) {
    const fs::path folder = make_project();
    const fs::path versions = folder / ".versions";
    auto save_about = [&](const std::string& tree, std::int64_t at) {
        EXPECT_TRUE(call("save_page", {{"id", "my-site"}, {"pageId", "about"}, {"treeJson", tree}}).ok);
        return call("save_version", {{"id", "my-site"},
                                     {"pageId", "about"},
                                     {"canonicalJson", tree},
                                     {"kind", "manual"},
                                     {"description", "old"},
                                     {"sessionId", "s"},
                                     {"isSessionFirst", true},
                                     {"createdAt", at}});
    };
    auto deletion_sentence = [](const fs::path& shown) {
        return "The page version history's deletion could not be completed for " + shown.string() + ": " +
               std::generic_category().message(EBUSY) + ".";
    };
    auto listed = [&] { return call("list_versions", {{"id", "my-site"}, {"pageId", "about"}}).value; };
    const std::string why = with_private_mounts([&]() -> std::string {
        EXPECT_TRUE(save_about(kTree, 1).ok);
        // A mount point inside the history: every file of it is removable but that folder.
        const fs::path stuck = versions / "about" / "stuck";
        fs::create_directories(stuck);
        if (::mount("tmpfs", stuck.c_str(), "tmpfs", 0, "size=64k") != 0)
            return "tmpfs cannot be mounted here: " + os_error_text(errno);
        ::testing::internal::CaptureStderr();
        Answer a = call("delete_page", {{"id", "my-site"}, {"pageId", "about"}});
        ::testing::internal::GetCapturedStderr();
        EXPECT_FALSE(a.ok);
        EXPECT_EQ(a.value, deletion_sentence(versions / ".deleted-about-1"));
        EXPECT_FALSE(fs::exists(folder / "pages" / "about.json"));
        EXPECT_FALSE(fs::exists(versions / "about"));
        EXPECT_EQ(listed(), json::array());

        // A new page of the same id starts a history of its own.
        const std::string other = R"({"root":"D-1","version":1,"elements":{"D-1":{"children":[]}}})";
        EXPECT_TRUE(save_about(other, 2).ok);
        const json now = listed();
        EXPECT_EQ(now.size(), 1u) << now.dump();
        EXPECT_EQ(now.at(0).at("hash"), sha256_hex(other));

        // The history folder itself is a mount point: nothing can move it, so nothing is deleted.
        if (::mount((versions / "about").c_str(), (versions / "about").c_str(), nullptr, MS_BIND, nullptr) != 0)
            return "a folder cannot be bind-mounted here: " + os_error_text(errno);
        ::testing::internal::CaptureStderr();
        Answer refused = call("delete_page", {{"id", "my-site"}, {"pageId", "about"}});
        ::testing::internal::GetCapturedStderr();
        EXPECT_FALSE(refused.ok);
        EXPECT_EQ(refused.value, deletion_sentence(versions / "about"));
        EXPECT_TRUE(fs::exists(folder / "pages" / "about.json"));
        EXPECT_EQ(listed(), now);
        EXPECT_EQ(::umount2((versions / "about").c_str(), MNT_DETACH), 0);
        EXPECT_TRUE(call("delete_page", {{"id", "my-site"}, {"pageId", "about"}}).ok);
        EXPECT_FALSE(fs::exists(versions / "about"));
        EXPECT_FALSE(fs::exists(versions / ".deleted-about-2"));
        return "";
    });
    if (!why.empty()) GTEST_SKIP() << why;
}

}  // namespace
}  // namespace marlix
